// One send run over queued findings: for each, strictly one after another, load its detail, compose
// and send its e-mail, then mark it as e-mailed. Every item is tried; what failed is collected with
// the item, so that a retry can take it up again.

import { failureMessage } from "../../../lib/commands";
import { frontendLog } from "../../../lib/log";
import type { EmailQueueItem, FindingDetail, Settings } from "../../../lib/records";
import { parseSmtpPort } from "../../../lib/smtpPort";
import {
  buildTriageEmailHtml,
  buildTriageEmailSubject,
  buildTriageEmailText,
  type TriageEmailContext,
  type TriageEmailFinding,
} from "../components/triageEmail";
import { getFinding } from "../../findings/api/findings";
import { saveFindingEmailed, sendTriageEmail } from "./email";

// What a marking as e-mailed records.
export interface EmailedStamp {
  emailedAt: string;
  emailedBy: string;
  emailedTo: string;
}

export interface EmailSendFailure {
  // Empty for a failure that belongs to no finding (the SMTP settings, a clear).
  findingId: string;
  title: string;
  error: string;
  item?: EmailQueueItem;
  // The e-mail went out but could not be marked as e-mailed: a retry marks it with this stamp and
  // does not send it a second time.
  sentNotRecorded?: EmailedStamp;
}

export interface EmailSendResult {
  sentCount: number;
  failures: EmailSendFailure[];
  // A cancelled run: how many of its items it did not try; they stay queued.
  notTried?: number;
}

// What a run reports as it goes, and how it is asked to stop: the item in flight finishes, and no
// other starts.
export interface SendRunControl {
  onProgress?: (done: number) => void;
  stopRequested?: () => boolean;
}

// One item of a run; `alreadySent` when only its marking is left to do.
export interface SendJob {
  item: EmailQueueItem;
  alreadySent?: EmailedStamp;
}

export const notConfigured = "SMTP not configured. Go to Configuration → Integrations.";
export const sentNotRecordedPrefix = "Sent, not recorded: ";

export function displayTitle(item: {
  consultantTitle: string | null;
  originalTitle: string | null;
}): string {
  return item.consultantTitle ?? item.originalTitle ?? "Untitled Finding";
}

export function effectiveSeverity(item: {
  consultantSeverity: number | null;
  originalSeverity: number;
}): number {
  return item.consultantSeverity ?? item.originalSeverity;
}

const orElse = (...texts: (string | undefined)[]) =>
  texts.find((text) => text !== undefined && text !== "");

export function emailFinding(item: EmailQueueItem, detail: FindingDetail): TriageEmailFinding {
  return {
    id: item.id,
    title: displayTitle(item),
    severity: effectiveSeverity(item),
    priority: item.triagePriority,
    triageNotes: item.triageNotes,
    riskNote: item.riskNote,
    affectedHostCount: item.affectedHostCount,
    assigneeName: item.assigneeName,
    assigneeEmail: item.assigneeEmail,
    description: detail.consultantDescription ?? detail.originalDescription,
    solution: detail.consultantSolution ?? detail.originalSolution,
    pluginOutput: detail.pluginOutput,
    affectedHosts: detail.affectedHosts,
  };
}

// Runs the jobs in their order. `settings` are those the screen holds when the run starts (undefined
// while they load); `now` gives the run's one time stamp.
export async function runSendJobs(
  jobs: SendJob[],
  settings: Settings | undefined,
  now: () => Date = () => new Date(),
  control: SendRunControl = {},
): Promise<EmailSendResult> {
  if (!settings || !settings.smtpHost)
    return { sentCount: 0, failures: [{ findingId: "", title: "", error: notConfigured }] };

  const emailedAt = now().toISOString();
  const emailedBy = orElse(settings.smtpFromName, settings.smtpFromEmail) ?? "Unknown";
  const firmName = orElse(settings.firmName, settings.smtpFromName) ?? "Security Team";
  // One reading of the port for every item, the same one the connection test uses.
  const port = parseSmtpPort(settings.smtpPort);
  let sentCount = 0;
  const failures: EmailSendFailure[] = [];

  const sendJob = async (item: EmailQueueItem, alreadySent: EmailedStamp | undefined) => {
    const title = displayTitle(item);
    const fail = (error: string, sentNotRecorded?: EmailedStamp) =>
      failures.push({ findingId: item.id, title, error, item, sentNotRecorded });

    if (alreadySent) {
      try {
        await saveFindingEmailed({ findingId: item.id, ...alreadySent });
        sentCount += 1;
      } catch (error) {
        fail(sentNotRecordedPrefix + failureMessage(error), alreadySent);
      }
      return;
    }

    const recipient = item.ticketSystemEmail;
    if (!recipient) {
      fail("No ticket system email configured for this client");
      return;
    }
    if (typeof port !== "number") {
      fail(port.error);
      return;
    }

    let detail: FindingDetail;
    try {
      detail = await getFinding(item.id);
    } catch (error) {
      console.error(`get_finding failed for ${item.id}:`, error);
      fail("Failed to load finding detail: " + failureMessage(error));
      return;
    }

    const findings = [emailFinding(item, detail)];
    const context: TriageEmailContext = {
      firmName,
      clientName: item.clientName ?? "",
      engagementName: item.engagementName ?? "",
      scanName: item.scanName ?? "",
    };
    try {
      await sendTriageEmail({
        smtpHost: settings.smtpHost,
        smtpPort: port,
        smtpUsername: settings.smtpUsername ?? "",
        smtpPassword: settings.smtpPassword ?? "",
        fromEmail: settings.smtpFromEmail ?? "",
        fromName: settings.smtpFromName ?? "",
        toEmail: recipient,
        subject: buildTriageEmailSubject(item.emailSubjectPrefix, title),
        htmlBody: buildTriageEmailHtml(findings, context),
        plainBody: buildTriageEmailText(findings, context),
      });
    } catch (error) {
      console.error(`send_triage_email failed for finding ${item.id} ("${title}"):`, error);
      fail(failureMessage(error));
      return;
    }

    // The e-mail is out: from here a failure must not lead to a second copy.
    const stamp = { emailedAt, emailedBy, emailedTo: recipient };
    try {
      await saveFindingEmailed({ findingId: item.id, ...stamp });
      sentCount += 1;
    } catch (error) {
      console.error(`save_finding_emailed failed for finding ${item.id} ("${title}"):`, error);
      fail(sentNotRecordedPrefix + failureMessage(error), stamp);
    }
  };

  let done = 0;
  for (const { item, alreadySent } of jobs) {
    if (control.stopRequested?.()) break;
    await sendJob(item, alreadySent);
    done += 1;
    control.onProgress?.(done);
  }

  frontendLog.debug(`emails sent: sent=${sentCount}, failed=${failures.length}`);
  return done < jobs.length
    ? { sentCount, failures, notTried: jobs.length - done }
    : { sentCount, failures };
}

export function sendQueuedEmails(
  items: EmailQueueItem[],
  settings: Settings | undefined,
  now?: () => Date,
): Promise<EmailSendResult> {
  return runSendJobs(
    items.map((item) => ({ item })),
    settings,
    now,
  );
}

// The failed items of a result again, in failure order; one whose e-mail went out is only marked.
export function retryJobs(result: EmailSendResult): SendJob[] {
  return result.failures.flatMap((failure) =>
    failure.item ? [{ item: failure.item, alreadySent: failure.sentNotRecorded }] : [],
  );
}

export function retryFailedEmails(
  result: EmailSendResult,
  settings: Settings | undefined,
  now?: () => Date,
): Promise<EmailSendResult> {
  return runSendJobs(retryJobs(result), settings, now);
}

const plural = (n: number) => (n === 1 ? "" : "s");

// The result's headline: the page's panel and the frame's notice say the same.
export function resultHeadline(result: EmailSendResult): string {
  const failed = result.failures.length;
  if (failed === 0)
    return `All ${result.sentCount} email${plural(result.sentCount)} sent successfully`;
  return result.sentCount > 0
    ? `${result.sentCount} sent, ${failed} failed`
    : `All ${failed} email${plural(failed)} failed`;
}

// What a cancelled run left in the queue, or null.
export function notTriedText(result: EmailSendResult): string | null {
  const n = result.notTried ?? 0;
  return n > 0 ? `Cancelled: ${n} email${plural(n)} not sent, still in the queue` : null;
}
