import { useQuery } from "@tanstack/react-query";
import { invokeJson } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";

// The scans of an engagement, newest first; waits while no engagement is chosen.
export function useScans(engagementId: string | null) {
  return useQuery({
    queryKey: queryKeys.scans(engagementId ?? ""),
    queryFn: () => invokeJson("get_scans", { engagementId: engagementId! }, "scan list"),
    enabled: engagementId !== null,
  });
}
