import { useQuery } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";

// The engagements of a client; waits while no client is chosen.
export function useEngagements(clientId: string | null) {
  return useQuery({
    queryKey: queryKeys.engagements(clientId ?? ""),
    queryFn: () => invokeJson("get_engagements", { clientId: clientId! }, "engagement list"),
    enabled: clientId !== null,
  });
}

// The onboarding wizard's first engagement: a name and nothing else. Answers the new id.
export function createEngagement(clientId: string, name: string): Promise<string> {
  return invoke("create_engagement", {
    clientId,
    name,
    engagementType: null,
    referenceNumber: null,
    startDate: null,
    endDate: null,
    consultantName: null,
  });
}
