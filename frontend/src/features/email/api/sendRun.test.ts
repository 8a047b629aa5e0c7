import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../../../lib/records";
import { findingDetail as detail, queueItem } from "../../../testing/emailRecords";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { notConfigured, retryFailedEmails, sendQueuedEmails } from "./sendRun";

const smtp: Settings = {
  smtpHost: "mail.example",
  smtpPort: "2525",
  smtpUsername: "user",
  smtpPassword: "pw",
  smtpFromEmail: "me@firm.example",
  smtpFromName: "Firm Mailer",
  firmName: "Firm Ltd",
};

const runStart = new Date("2026-03-04T05:06:07.089Z");
const now = () => runStart;

function backEnd(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_finding: ({ findingId }) => JSON.stringify(detail(String(findingId))),
    send_triage_email: () => null,
    save_finding_emailed: () => null,
    log_frontend_event: () => null,
    ...overrides,
  });
}

// The calls of the run, as "command id" lines, without the log line.
const trail = (bridge: ReturnType<typeof backEnd>) =>
  bridge.calls
    .filter((call) => call.command !== "log_frontend_event")
    .map((call) => `${call.command} ${String(call.args.findingId ?? call.args.toEmail)}`);

describe("a send run", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it("sends one finding after another to the ticket address and marks each with one stamp", async () => {
    const bridge = backEnd();
    const items = [
      queueItem("f1"),
      queueItem("f2", { ticketSystemEmail: null }),
      queueItem("f3", { ticketSystemEmail: "tickets@beta.example", consultantTitle: "Beta's" }),
    ];
    const result = await sendQueuedEmails(items, smtp, now);

    expect(trail(bridge)).toEqual([
      "get_finding f1",
      "send_triage_email desk@acme.example",
      "save_finding_emailed f1",
      "get_finding f3",
      "send_triage_email tickets@beta.example",
      "save_finding_emailed f3",
    ]);
    expect(result.sentCount).toBe(2);
    expect(result.failures).toEqual([
      {
        findingId: "f2",
        title: "Finding f2",
        error: "No ticket system email configured for this client",
        item: items[1],
        sentNotRecorded: undefined,
      },
    ]);
    const sends = bridge.calls.filter((call) => call.command === "send_triage_email");
    expect(sends[1].args).toMatchObject({
      smtpHost: "mail.example",
      smtpPort: 2525,
      smtpUsername: "user",
      smtpPassword: "pw",
      fromEmail: "me@firm.example",
      fromName: "Firm Mailer",
      toEmail: "tickets@beta.example",
      subject: "[ACME]: Beta's",
    });
    // The consultant's empty solution wins over the original; the assignee is named inside only.
    expect(sends[0].args.plainBody).not.toContain("RECOMMENDATION");
    expect(sends[0].args.plainBody).toContain("Original description");
    expect(sends[0].args.plainBody).toContain("Assigned To:    Dana (dana@acme.example)");
    expect(sends[1].args.htmlBody).toContain("Beta&#039;s");
    const marks = bridge.calls.filter((call) => call.command === "save_finding_emailed");
    for (const mark of marks)
      expect(mark.args).toMatchObject({
        emailedAt: "2026-03-04T05:06:07.089Z",
        emailedBy: "Firm Mailer",
      });
    expect(marks.map((mark) => mark.args.emailedTo)).toEqual([
      "desk@acme.example",
      "tickets@beta.example",
    ]);
    expect(bridge.calls.at(-1)).toEqual({
      command: "log_frontend_event",
      args: { level: "debug", message: "emails sent: sent=2, failed=1" },
    });
  });

  it.each([
    ["settings not loaded", undefined],
    ["no host", { ...smtp, smtpHost: "" }],
  ])("sends nothing without an SMTP host: %s", async (_, settings) => {
    const bridge = backEnd();
    const result = await sendQueuedEmails([queueItem("f1")], settings, now);
    expect(result).toEqual({
      sentCount: 0,
      failures: [{ findingId: "", title: "", error: notConfigured }],
    });
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    [
      "the send fails",
      { send_triage_email: () => Promise.reject("Authentication failed") },
      "Authentication failed",
    ],
    [
      "the detail fails",
      { get_finding: () => Promise.reject("Query returned no rows") },
      "Failed to load finding detail: Query returned no rows",
    ],
    [
      "the detail is not JSON",
      { get_finding: () => "<html>" },
      "Failed to load finding detail: Failed to load finding details. The app received an unexpected response. Please restart and try again.",
    ],
    ["the port is no number", {}, 'SMTP port "25x" is not a number from 1 to 65535'],
  ])("records every item as failed when %s, and goes on", async (what, handlers, error) => {
    const bridge = backEnd(handlers);
    const settings = what.includes("port") ? { ...smtp, smtpPort: "25x" } : smtp;
    const result = await sendQueuedEmails([queueItem("f1"), queueItem("f2")], settings, now);
    expect(result.sentCount).toBe(0);
    expect(result.failures.map((f) => [f.findingId, f.error])).toEqual([
      ["f1", error],
      ["f2", error],
    ]);
    expect(trail(bridge).filter((line) => line.startsWith("save"))).toEqual([]);
  });

  it.each([
    [{}, 587],
    [{ smtpPort: "" }, 587],
    [{ smtpPort: "0" }, 587],
    [{ smtpPort: "465" }, 465],
  ])("reads the port %j as %d", async (port, expected) => {
    const bridge = backEnd();
    const settings: Settings = { ...smtp, ...port };
    if (!("smtpPort" in port)) delete settings.smtpPort;
    await sendQueuedEmails([queueItem("f1")], settings, now);
    expect(bridge.calls.find((c) => c.command === "send_triage_email")?.args.smtpPort).toBe(
      expected,
    );
  });

  it.each([
    [{}, "Firm Mailer", "Firm Ltd"],
    [{ smtpFromName: "" }, "me@firm.example", "Firm Ltd"],
    [{ smtpFromName: "", smtpFromEmail: "", firmName: "" }, "Unknown", "Security Team"],
    [{ firmName: "" }, "Firm Mailer", "Firm Mailer"],
  ])("names the sender and firm from %j", async (changes, emailedBy, firm) => {
    const bridge = backEnd();
    await sendQueuedEmails([queueItem("f1")], { ...smtp, ...changes }, now);
    const send = bridge.calls.find((c) => c.command === "send_triage_email")!;
    expect(send.args.plainBody).toContain(`This notification was generated by ${firm}.`);
    const mark = bridge.calls.find((c) => c.command === "save_finding_emailed")!;
    expect(mark.args.emailedBy).toBe(emailedBy);
  });
});

describe("a retry", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it("sends only the failed findings again, with the records of the failed run", async () => {
    const bridge = backEnd({
      send_triage_email: ({ toEmail }) =>
        toEmail === "bad@acme.example" ? Promise.reject("Recipient refused") : null,
    });
    const first = await sendQueuedEmails(
      [queueItem("f1"), queueItem("f2", { ticketSystemEmail: "bad@acme.example" })],
      smtp,
      now,
    );
    expect(first.sentCount).toBe(1);
    bridge.calls.length = 0;
    const again = await retryFailedEmails(first, smtp, now);
    expect(trail(bridge)).toEqual(["get_finding f2", "send_triage_email bad@acme.example"]);
    expect(again.failures.map((f) => f.error)).toEqual(["Recipient refused"]);
  });

  it("marks an e-mail that went out but was not recorded, without sending it twice", async () => {
    let markFails = true;
    const bridge = backEnd({
      save_finding_emailed: () => (markFails ? Promise.reject("database is locked") : null),
    });
    const first = await sendQueuedEmails([queueItem("f1")], smtp, now);
    expect(first.sentCount).toBe(0);
    expect(first.failures[0]).toMatchObject({
      findingId: "f1",
      error: "Sent, not recorded: database is locked",
      sentNotRecorded: {
        emailedAt: "2026-03-04T05:06:07.089Z",
        emailedBy: "Firm Mailer",
        emailedTo: "desk@acme.example",
      },
    });

    bridge.calls.length = 0;
    const stillFailing = await retryFailedEmails(first, smtp, () => new Date(0));
    expect(trail(bridge)).toEqual(["save_finding_emailed f1"]);
    expect(stillFailing.failures[0].sentNotRecorded?.emailedAt).toBe("2026-03-04T05:06:07.089Z");

    markFails = false;
    bridge.calls.length = 0;
    const recorded = await retryFailedEmails(stillFailing, smtp, () => new Date(0));
    expect(trail(bridge)).toEqual(["save_finding_emailed f1"]);
    // The mark carries the time the e-mail went out, not the time of the retry.
    expect(bridge.calls[0].args.emailedAt).toBe("2026-03-04T05:06:07.089Z");
    expect(recorded).toEqual({ sentCount: 1, failures: [] });
  });
});
