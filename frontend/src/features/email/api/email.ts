import { queryOptions, useQuery, type QueryClient } from "@tanstack/react-query";
import { invoke, invokeJson, type ArgsOf } from "../../../lib/commands";
import { markStale } from "../../../lib/queryClient";
import { dashboardKeys } from "../../dashboard/api/dashboard";

export const emailKeys = {
  all: ["email"] as const,
  queue: () => [...emailKeys.all, "queue"] as const,
};

export const emailQueueQuery = queryOptions({
  queryKey: emailKeys.queue(),
  queryFn: () => invokeJson("get_email_queue", {}, "email queue"),
});

// The findings to notify and those notified, across all clients.
export function useEmailQueue() {
  return useQuery(emailQueueQuery);
}

export function sendTriageEmail(args: ArgsOf<"send_triage_email">): Promise<null> {
  return invoke("send_triage_email", args);
}

export function saveFindingEmailed(args: ArgsOf<"save_finding_emailed">): Promise<null> {
  return invoke("save_finding_emailed", args);
}

export function clearSentEmails(): Promise<number> {
  return invoke("clear_sent_emails");
}

export function clearSentEmailsByIds(findingIds: string[]): Promise<number> {
  return invoke("clear_sent_emails_by_ids", { findingIds });
}

// After a send run or a clearing: the queue is read again, and the dashboard's counts of it (a run
// may end while the dashboard is on screen).
export function markEmailQueueStale(client: QueryClient): Promise<void> {
  return markStale(client, [emailKeys.queue(), dashboardKeys.stats()]);
}
