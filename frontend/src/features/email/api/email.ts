import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke, invokeJson, type ArgsOf } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";

export const emailQueueQuery = queryOptions({
  queryKey: queryKeys.emailQueue(),
  queryFn: () => invokeJson("get_email_queue", {}, "email queue"),
});

// The findings to notify and those notified, across all clients.
export function useEmailQueue() {
  return useQuery(emailQueueQuery);
}

export function getFindingDetail(findingId: string) {
  return invokeJson("get_finding", { findingId }, "finding details");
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
