import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, invokeJson, type ArgsOf } from "../../../lib/commands";
import { markStale, useListedRecord } from "../../../lib/queryClient";
import type { Engagement } from "../../../lib/records";

export const engagementKeys = {
  all: ["engagements"] as const,
  list: (clientId: string) => [...engagementKeys.all, "list", clientId] as const,
  summary: (engagementId: string) => [...engagementKeys.all, "summary", engagementId] as const,
};

// The engagements of a client, read fresh (the dashboard's rows open one at the click).
export function getEngagements(clientId: string): Promise<Engagement[]> {
  return invokeJson("get_engagements", { clientId }, "engagement list");
}

const engagementsQuery = (clientId: string | null) => ({
  queryKey: engagementKeys.list(clientId ?? ""),
  queryFn: () => getEngagements(clientId!),
  enabled: clientId !== null,
});

// The engagements of a client; waits while no client is chosen.
export function useEngagements(clientId: string | null) {
  return useQuery(engagementsQuery(clientId));
}

// An engagement picked earlier with a scan, as its client's list holds it now (a rename shows).
export function useStoredEngagement(
  clientId: string | null,
  picked: Engagement | null,
): Engagement | null {
  return useListedRecord(engagementsQuery(clientId), picked);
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

// The figures of an engagement's scans; waits while no engagement is chosen.
export function useEngagementSummary(engagementId: string | null) {
  return useQuery({
    queryKey: engagementKeys.summary(engagementId ?? ""),
    queryFn: () =>
      invokeJson("get_engagement_summary", { engagementId: engagementId! }, "engagement summary"),
    enabled: engagementId !== null,
  });
}

// Every write of an engagement marks its client's engagement list stale once it succeeded.
function useEngagementWrite<A, R>(clientId: string, write: (args: A) => Promise<R>) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: write,
    onSuccess: () => markStale(client, [engagementKeys.list(clientId)]),
  });
}

// Answers the new engagement's id.
export function useCreateEngagement(clientId: string) {
  return useEngagementWrite(clientId, (args: ArgsOf<"create_engagement">) =>
    invoke("create_engagement", args),
  );
}

export function useUpdateEngagement(clientId: string) {
  return useEngagementWrite(clientId, (args: ArgsOf<"update_engagement">): Promise<Engagement> =>
    invokeJson("update_engagement", args, "engagement details"),
  );
}

export function useUpdateEngagementStatus(clientId: string) {
  return useEngagementWrite(
    clientId,
    (args: ArgsOf<"update_engagement_status">): Promise<Engagement> =>
      invokeJson("update_engagement_status", args, "engagement details"),
  );
}

export function useSaveEngagementNotes(clientId: string) {
  return useEngagementWrite(clientId, (args: ArgsOf<"save_engagement_notes">) =>
    invoke("save_engagement_notes", args),
  );
}

// A deletion marks nothing: the page clears its selections and leaves for the client page, whose
// queries are read again when it mounts.
export function useDeleteEngagement() {
  return useMutation({ mutationFn: (id: string) => invoke("delete_engagement", { id }) });
}
