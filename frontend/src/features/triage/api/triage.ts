import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { markStale } from "../../../lib/queryClient";
import type { TriageFinding } from "../../../lib/records";
import { findingKeys } from "../../findings/api/findings";

export const triageKeys = {
  all: ["triage"] as const,
  findings: (scanId: string) => [...triageKeys.all, "findings", scanId] as const,
  history: (findingId: string) => [...triageKeys.all, "history", findingId] as const,
};

// The scan's findings as triage sees them; waits while no scan is chosen.
export function useTriageFindings(scanId: string | null) {
  return useQuery({
    queryKey: triageKeys.findings(scanId ?? ""),
    queryFn: () => invokeJson("get_triage_findings", { scanId: scanId! }, "triage findings"),
    enabled: scanId !== null,
  });
}

export function useTriageHistory(findingId: string) {
  return useQuery({
    queryKey: triageKeys.history(findingId),
    queryFn: () => invokeJson("get_triage_history", { findingId }, "triage history"),
    enabled: findingId !== "",
  });
}

// Every triage field of one finding; the back end stores the empty status as none.
export interface TriageFields {
  triageStatus: string;
  triagePriority: string | null;
  triageNotes: string | null;
  riskNote: string | null;
  assigneeId: string | null;
}

export function saveFindingTriage(findingId: string, fields: TriageFields): Promise<null> {
  return invoke("save_finding_triage", { findingId, ...fields });
}

// The finding detail's triage form: every field as typed, the empty text for none.
export interface TriageForm {
  status: string;
  priority: string;
  notes: string;
  riskNote: string;
  assigneeId: string;
}

const orNull = (text: string): string | null => (text === "" ? null : text);

// A save from the finding detail marks its keys stale one after the other, in the order the screens
// read them: the finding, its scan's list, the scan's triage rows and the finding's history.
export function useSaveTriage(findingId: string, scanId: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (form: TriageForm) =>
      saveFindingTriage(findingId, {
        triageStatus: form.status,
        triagePriority: orNull(form.priority),
        triageNotes: orNull(form.notes),
        riskNote: orNull(form.riskNote),
        assigneeId: orNull(form.assigneeId),
      }),
    onSuccess: async () => {
      for (const queryKey of [
        findingKeys.detail(findingId),
        findingKeys.list(scanId),
        triageKeys.findings(scanId),
        triageKeys.history(findingId),
      ])
        await client.invalidateQueries({ queryKey });
    },
  });
}

// What the bulk bar sets: per field the value chosen (the empty text clears it), or null for
// "No change".
export interface BulkChoices {
  status: string | null;
  priority: string | null;
  assignee: string | null;
}

// The bulk bar's choices for many findings in one call: each finding is left as one save of its
// chosen fields and its own stored values for the rest would leave it.
export function saveBulkTriage(findingIds: string[], bulk: BulkChoices): Promise<null> {
  return invoke("bulk_save_finding_triage", {
    findingIds,
    triageStatus: bulk.status,
    triagePriority: bulk.priority,
    assigneeId: bulk.assignee,
  });
}

// Fetches the scan's rows again after a save.
export function useRefreshTriage(scanId: string | null) {
  const client = useQueryClient();
  return () =>
    scanId === null ? Promise.resolve() : markStale(client, [triageKeys.findings(scanId)]);
}

// A row as one save of these fields leaves it in the database: the five fields replaced (the empty
// status stored as none) and the reviewed mark set.
export const storedRow = (row: TriageFinding, fields: TriageFields): TriageFinding => ({
  ...row,
  ...fields,
  triageStatus: fields.triageStatus || null,
  isReviewed: true,
});

// After a save has been stored: the scan's rows show at once what it stored for each finding
// (`stored`: the fields saved, by finding id), before they are fetched again. Fetching ten thousand
// rows again takes far longer than the save, and the rows would show their old values until then.
export function useShowStoredTriage(scanId: string | null) {
  const client = useQueryClient();
  return (stored: ReadonlyMap<string, TriageFields>) => {
    if (scanId === null) return;
    client.setQueryData<TriageFinding[]>(triageKeys.findings(scanId), (rows) =>
      rows?.map((row) => {
        const fields = stored.get(row.id);
        return fields ? storedRow(row, fields) : row;
      }),
    );
  };
}
