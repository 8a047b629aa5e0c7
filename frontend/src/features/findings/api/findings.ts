import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { frontendLog } from "../../../lib/log";
import { markStale } from "../../../lib/queryClient";
import type { FindingDetail } from "../../../lib/records";

export const findingKeys = {
  all: ["findings"] as const,
  lists: () => [...findingKeys.all, "list"] as const,
  list: (scanId: string) => [...findingKeys.lists(), scanId] as const,
  detail: (findingId: string) => [...findingKeys.all, "detail", findingId] as const,
};

// A value the user left empty is sent as null, never as an empty text.
const orNull = (text: string): string | null => (text === "" ? null : text);

// The findings of a scan in the back end's order; waits while no scan is chosen.
export function useFindings(scanId: string | null) {
  return useQuery({
    queryKey: findingKeys.list(scanId ?? ""),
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
      return markStale(client, [findingKeys.list(scanId)]);
    },
  });
}

// One finding with everything the detail screen and an e-mail show of it.
export function getFinding(findingId: string): Promise<FindingDetail> {
  return invokeJson("get_finding", { findingId }, "finding details");
}

export function useFinding(findingId: string) {
  return useQuery({
    queryKey: findingKeys.detail(findingId),
    queryFn: () => getFinding(findingId),
    enabled: findingId !== "",
  });
}

// What a write to one finding changed: the finding and its scan's list.
export function findingChanged(findingId: string, scanId: string) {
  return [findingKeys.detail(findingId), findingKeys.list(scanId)];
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
    onSuccess: () => markStale(client, findingChanged(findingId, scanId)),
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
