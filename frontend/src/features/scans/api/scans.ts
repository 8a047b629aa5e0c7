import { useQuery } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import type { ParsedNessusScan, Scan } from "../../../lib/records";
import { queryKeys } from "../../../lib/queryKeys";

// The scans of an engagement, newest first; waits while no engagement is chosen.
export function useScans(engagementId: string | null) {
  return useQuery({
    queryKey: queryKeys.scans(engagementId ?? ""),
    queryFn: () => invokeJson("get_scans", { engagementId: engagementId! }, "scan list"),
    enabled: engagementId !== null,
  });
}

// Reads a Nessus file without storing anything: what an import would bring in.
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
