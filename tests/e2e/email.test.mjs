// The e-mail queue in the real window: a finding of a real Nessus file put to "Send to Client", the
// SMTP settings stored, and the queue sent to a real relay on 127.0.0.1 that speaks STARTTLS with a
// throw-away CA, which the program trusts only inside the namespace of tests/tools/with-trusted-ca.sh.
// The relay must receive the composed message once, and a second run must send nothing again.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  callFromPage,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  sleep,
} from "./harness.mjs";
import {
  makeRelayCertificates,
  relaySkipReason,
  startRelay,
  startTrustedProgram,
} from "./relaySupport.mjs";

const {
  files: [nessusFile],
  haveData,
} = realNessusFiles(rubyNessusExport);

const pageText = (browser) => browser.execute(() => document.body.innerText);

async function waitForText(browser, text, ms = 60_000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if ((await pageText(browser)).includes(text)) return;
    await sleep(200);
  }
  throw new Error(`not shown: ${text}; page: ${await pageText(browser)}`);
}

async function answer(browser, command, args) {
  const reply = await callFromPage(browser, command, args, 60_000);
  assert.ok("ok" in reply, `${command}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

const skip = (!haveData && "the Nessus test file is not here") || relaySkipReason();

describe("the e-mail queue", { skip }, () => {
  let folder;
  let relay;
  let program;
  let b;
  let finding;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "orvanta-e2e-mail-"));
    const certificates = makeRelayCertificates(folder);
    relay = await startRelay({ folder, certificates });
    program = await startTrustedProgram({ folder, bundle: certificates.bundle });
    b = program.browser;
    await waitForText(b, "Secure Your Data");
    await b.$("#setup-password").setValue("correct horse 1");
    await b.$("#setup-confirm").setValue("correct horse 1");
    await b.$("#setup-confirm").addValue("\uE007");
    await waitForText(b, "Save Your Backup Code");
    await b.$("input[type=checkbox]").click();
    await b.$("button=Continue").click();
    await waitForText(b, "Welcome to OrvantaReport");
    await b.$('button[aria-label="Skip onboarding"]').click();
    await b.$('[aria-label="Onboarding"]').waitForExist({ reverse: true, timeout: 10_000 });
  });
  after(async () => {
    await program?.stop();
    await relay?.stop().catch(() => undefined);
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("sends a queued finding to the relay once, as composed", async () => {
    const clientId = await answer(b, "create_client", {
      name: "Acme <Corp>",
      ticketSystemEmail: "desk@acme.example",
    });
    await answer(b, "update_client", {
      id: clientId,
      name: "Acme <Corp>",
      ticketSystemEmail: "desk@acme.example",
      emailSubjectPrefix: "[ACME]",
    });
    const engagementId = await answer(b, "create_engagement", { clientId, name: "Q3 External" });
    const scanId = await answer(b, "import_nessus_scan", { engagementId, filePath: nessusFile });
    const findings = JSON.parse(await answer(b, "get_findings", { scanId }));
    finding = findings[0];
    await answer(b, "save_finding_triage", {
      findingId: finding.id,
      triageStatus: "send_email",
      triagePriority: "high",
      triageNotes: "Patch this week",
    });
    const settings = {
      smtpHost: "127.0.0.1",
      smtpPort: String(relay.port),
      smtpUsername: relay.user,
      smtpPassword: relay.password,
      smtpFromEmail: "consultant@firm.example",
      smtpFromName: "Firm Consultant",
      firmName: "Firm & Partners",
    };
    for (const [key, value] of Object.entries(settings))
      await answer(b, "set_setting", { key, value });

    await b.$("button=Email Queue").click();
    await waitForText(b, "1 finding pending across all clients");
    await b.$("button=Send All").click();
    await waitForText(b, "All 1 email sent successfully");
    await waitForText(b, "0 findings pending across all clients");
    await saveScreenshot(b, "email-queue-sent.png");

    // A second run has nothing left to send.
    assert.equal(await (await b.$("button=Send All")).isEnabled(), false);
    const queue = JSON.parse(await answer(b, "get_email_queue", {}));
    assert.deepEqual(
      queue.map((item) => [item.id, item.triageStatus, item.emailedTo]),
      [[finding.id, "emailed", "desk@acme.example"]],
    );

    const record = await relay.stop();
    relay = undefined;
    assert.equal(record.messages.length, 1);
    const [message] = record.messages;
    const title = finding.consultantTitle ?? finding.originalTitle ?? "Untitled Finding";
    assert.deepEqual(message.rcpt_tos, ["desk@acme.example"]);
    assert.equal(message.subject, `[ACME]: ${title}`);
    assert.deepEqual(
      message.parts.map((part) => part.content_type),
      ["text/plain", "text/html"],
    );
    const [plain, html] = message.parts.map((part) => part.content);
    // The text part travels in its canonical form: every line ends in CRLF.
    assert.match(plain, /^VULNERABILITY TRIAGE NOTIFICATION\r\n/);
    assert.doesNotMatch(plain, /[^\r]\n/);
    assert.ok(plain.includes("Client:     Acme <Corp>"), plain);
    assert.ok(plain.includes("Priority:       High Priority"), plain);
    assert.ok(plain.endsWith("This notification was generated by Firm & Partners."), plain);
    assert.ok(html.includes("Acme &lt;Corp&gt;"), html);
    assert.ok(html.includes("generated by Firm &amp; Partners."), html);
    assert.deepEqual(message.defects, []);
  });
});
