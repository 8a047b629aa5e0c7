import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { markStale, useListedRecord, type QueryKey } from "../../../lib/queryClient";
import type { ParsedNessusScan, Scan } from "../../../lib/records";
import { frontendLog } from "../../../lib/log";
import { openFileDialog } from "../../../lib/shell";
import type { AreaSelection } from "../../../stores/navigationStore";
import { useStoredClient } from "../../clients/api/clients";
import { engagementKeys, useStoredEngagement } from "../../engagements/api/engagements";
import { rememberSetting } from "../../settings/api/settings";

export const scanKeys = {
  all: ["scans"] as const,
  lists: () => [...scanKeys.all, "list"] as const,
  list: (engagementId: string) => [...scanKeys.lists(), engagementId] as const,
  comparison: (engagementId: string) => [...scanKeys.all, "comparison", engagementId] as const,
};

// A new, renamed or deleted scan changes the engagement's list and its figures. The comparison of
// the two newest scans is kept for minutes; such a change alters which scans it compares or their
// names, so it is read again.
function scansChanged(engagementId: string): QueryKey[] {
  return [
    scanKeys.list(engagementId),
    engagementKeys.summary(engagementId),
    scanKeys.comparison(engagementId),
  ];
}

const scansQuery = (engagementId: string | null, what: string) => ({
  queryKey: scanKeys.list(engagementId ?? ""),
  queryFn: () => invokeJson("get_scans", { engagementId: engagementId! }, what),
  enabled: engagementId !== null,
});

// The scans of an engagement, newest first; waits while no engagement is chosen. `what` names the
// list in the error the user sees.
export function useScans(engagementId: string | null, what = "scan list") {
  return useQuery(scansQuery(engagementId, what));
}

export interface StoredScope extends AreaSelection {
  // What was deleted since the scan was picked: its client (and everything of it with it), or the
  // scan (or its engagement); null while both are stored.
  gone: "client" | "scan" | null;
}

// The scan an area works on, with its client, as they are stored now: a page or the sidebar names
// them as the lists hold them, and a page whose client or scan was deleted says so instead.
export function useStoredScope(picked: AreaSelection): StoredScope {
  const client = useStoredClient(picked.client);
  const engagement = useStoredEngagement(picked.client?.id ?? null, picked.engagement);
  const scan = useListedRecord(scansQuery(picked.engagement?.id ?? null, "scan list"), picked.scan);
  let gone: StoredScope["gone"] = null;
  if (picked.client !== null && client === null) gone = "client";
  else if (
    (picked.scan !== null && scan === null) ||
    (picked.engagement !== null && engagement === null)
  )
    gone = "scan";
  return { client, engagement, scan, gone };
}

function useScanWrite<A>(engagementId: string, write: (args: A) => Promise<null>) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: write,
    onSuccess: () => markStale(client, scansChanged(engagementId)),
  });
}

export function useRenameScan(engagementId: string) {
  return useScanWrite(engagementId, (args: { scanId: string; name: string }) =>
    invoke("update_scan_name", args),
  );
}

export function useDeleteScan(engagementId: string) {
  return useScanWrite(engagementId, (scanId: string) => invoke("delete_scan", { scanId }));
}

// The comparison of the engagement's two newest scans. It is costly for large scans, so an answer
// is kept fresh for five minutes; an import, rename or deletion of a scan marks it stale at once.
export function useScanComparison(engagementId: string) {
  return useQuery({
    queryKey: scanKeys.comparison(engagementId),
    queryFn: () => invokeJson("get_scan_comparison", { engagementId }, "scan comparison"),
    staleTime: 300_000,
  });
}

// The layout chosen for the scan list or the comparison, remembered for the next visit.
export function rememberScansViewMode(client: QueryClient, mode: "card" | "list"): void {
  rememberSetting(client, "scansViewMode", mode);
}

export function rememberComparisonViewMode(client: QueryClient, mode: "card" | "list"): void {
  rememberSetting(client, "comparisonViewMode", mode);
}

// The one .nessus file the user picks, or null when the dialog was cancelled.
export function chooseNessusFile(): Promise<string | null> {
  return openFileDialog({
    multiple: false,
    filters: [{ name: "Nessus Files", extensions: ["nessus"] }],
  });
}

// What the back end reads out of the file, for the preview; nothing is written.
export function parseNessusFile(filePath: string): Promise<ParsedNessusScan> {
  return invokeJson("parse_nessus_file", { filePath }, "scan data");
}

// Imports the file into the engagement; answers the new scan's id.
export function importNessusScan(
  engagementId: string,
  filePath: string,
  scanName: string | null,
): Promise<string> {
  return invoke("import_nessus_scan", { engagementId, filePath, scanName });
}

export function getScans(engagementId: string): Promise<Scan[]> {
  return invokeJson("get_scans", { engagementId }, "scan list");
}

// Imports the file into the engagement (it is read and parsed again) and answers the new scan's id.
// The lists are marked stale even when the dialog that asked has been closed meanwhile.
export function useImportNessusScan(engagementId: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (args: { filePath: string; scanName: string | null }) =>
      invoke("import_nessus_scan", { engagementId, ...args }),
    onSuccess: (scanId) => {
      frontendLog.debug(`scan imported: scan_id=${scanId}, engagement_id=${engagementId}`);
      return markStale(client, scansChanged(engagementId));
    },
  });
}
