import { useQuery } from "@tanstack/react-query";
import { invokeJson } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";

// The engagements of a client; waits while no client is chosen.
export function useEngagements(clientId: string | null) {
  return useQuery({
    queryKey: queryKeys.engagements(clientId ?? ""),
    queryFn: () => invokeJson("get_engagements", { clientId: clientId! }, "engagement list"),
    enabled: clientId !== null,
  });
}
