import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { frontendLog } from "../../../lib/log";
import { invalidations, markStale, queryKeys } from "../../../lib/queryKeys";
import type { ClientContact } from "../../../lib/records";

// A value the user left empty is sent as null, never as an empty text.
const orNull = (text: string): string | null => (text === "" ? null : text);

// The findings of a scan in the back end's order; waits while no scan is chosen.
export function useFindings(scanId: string | null) {
  return useQuery({
    queryKey: queryKeys.findings(scanId ?? ""),
    queryFn: () => invokeJson("get_findings", { scanId: scanId! }, "scan findings"),
    enabled: scanId !== null,
  });
}

export type BulkAction = "mark_reviewed" | "dismiss" | "change_severity" | "reset";

export function useBulkUpdateFindings(scanId: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({
      findingIds,
      action,
      value,
    }: {
      findingIds: string[];
      action: BulkAction;
      value: string | null;
    }) => invoke("bulk_update_findings", { findingIds, action, value }),
    onSuccess: (_answer, { findingIds, action }) => {
      frontendLog.debug(`bulk action performed: action=${action}, count=${findingIds.length}`);
      return markStale(client, invalidations.findingsBulkUpdated(scanId));
    },
  });
}

export function useFinding(findingId: string) {
  return useQuery({
    queryKey: queryKeys.finding(findingId),
    queryFn: () => invokeJson("get_finding", { findingId }, "finding details"),
    enabled: findingId !== "",
  });
}

export function useTriageHistory(findingId: string) {
  return useQuery({
    queryKey: queryKeys.triageHistory(findingId),
    queryFn: () => invokeJson("get_triage_history", { findingId }, "triage history"),
    enabled: findingId !== "",
  });
}

// The assignees offered for a finding: the contacts of the findings client.
export function useAssigneeContacts(clientId: string | null) {
  return useQuery({
    queryKey: queryKeys.clientContacts(clientId ?? ""),
    queryFn: () => invokeJson("get_client_contacts", { clientId: clientId! }, "client contacts"),
    enabled: clientId !== null,
  });
}

export interface OverrideFields {
  title: string;
  description: string;
  recommendation: string;
  severity: number | null;
}

// A write to one finding that, once done, marks the finding and its scan's list stale.
function useFindingWrite<A>(findingId: string, scanId: string, write: (args: A) => Promise<null>) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: write,
    onSuccess: () => markStale(client, invalidations.findingChanged(findingId, scanId)),
  });
}

export function useUpdateFinding(findingId: string, scanId: string) {
  return useFindingWrite(findingId, scanId, async (fields: OverrideFields) => {
    await invoke("update_finding", {
      findingId,
      consultantTitle: orNull(fields.title),
      consultantDescription: orNull(fields.description),
      consultantSolution: orNull(fields.recommendation),
      consultantSeverity: fields.severity,
    });
    frontendLog.debug(`finding edited: finding_id=${findingId}`);
    return null;
  });
}

export function useToggleReviewed(findingId: string, scanId: string) {
  return useFindingWrite(findingId, scanId, () => invoke("mark_finding_reviewed", { findingId }));
}

export function useDismissFinding(findingId: string, scanId: string) {
  return useFindingWrite(findingId, scanId, (reason: string) =>
    invoke("dismiss_finding", { findingId, rationale: orNull(reason) }),
  );
}

export function useUndismissFinding(findingId: string, scanId: string) {
  return useFindingWrite(findingId, scanId, () => invoke("undismiss_finding", { findingId }));
}

export function saveFindingNotes(findingId: string, notes: string): Promise<null> {
  return invoke("save_finding_notes", { findingId, notes: orNull(notes) });
}

export function saveFindingToLibrary(findingId: string) {
  return invokeJson("save_finding_to_library", { findingId }, "library finding");
}

export interface TriageFields {
  status: string;
  priority: string;
  notes: string;
  riskNote: string;
  assigneeId: string;
}

// A triage save marks its keys stale one after the other, in the order the screens read them.
export function useSaveTriage(findingId: string, scanId: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (fields: TriageFields) =>
      invoke("save_finding_triage", {
        findingId,
        triageStatus: fields.status,
        triagePriority: orNull(fields.priority),
        triageNotes: orNull(fields.notes),
        riskNote: orNull(fields.riskNote),
        assigneeId: orNull(fields.assigneeId),
      }),
    onSuccess: async () => {
      for (const queryKey of invalidations.triageSavedFromDetail(findingId, scanId))
        await client.invalidateQueries({ queryKey });
    },
  });
}

export interface AssigneeFields {
  name: string;
  email: string;
  role: string;
}

export function useCreateAssignee(clientId: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (fields: AssigneeFields): Promise<ClientContact> =>
      invokeJson(
        "create_client_contact",
        {
          clientId,
          name: fields.name,
          email: orNull(fields.email),
          role: orNull(fields.role),
          phone: null,
        },
        "client contacts",
      ),
    onSuccess: () => markStale(client, invalidations.contactWritten(clientId)),
  });
}
