import { useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { invalidations, markStale, queryKeys } from "../../../lib/queryKeys";

// The scan's findings as triage sees them; waits while no scan is chosen.
export function useTriageFindings(scanId: string | null) {
  return useQuery({
    queryKey: queryKeys.triageFindings(scanId ?? ""),
    queryFn: () => invokeJson("get_triage_findings", { scanId: scanId! }, "triage findings"),
    enabled: scanId !== null,
  });
}

// The client's contacts, the people a finding can be assigned to; waits while no client is chosen.
export function useTriageContacts(clientId: string | null) {
  return useQuery({
    queryKey: queryKeys.clientContacts(clientId ?? ""),
    queryFn: () => invokeJson("get_client_contacts", { clientId: clientId! }, "client contacts"),
    enabled: clientId !== null,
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

// Fetches the scan's rows again after a save.
export function useRefreshTriage(scanId: string | null) {
  const client = useQueryClient();
  return () =>
    scanId === null
      ? Promise.resolve()
      : markStale(client, invalidations.triageSavedFromTriage(scanId));
}
