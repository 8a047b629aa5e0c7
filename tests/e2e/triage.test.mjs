// The triage screen and the finding library in the real window, on a real imported Nessus file: a
// finding is triaged to "Send to Client" with the keyboard alone and its history recorded; a library
// entry written in the library screen is added to the scan from the engagement page and becomes one
// of that scan's findings.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  answer,
  firstUnlock,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  startProgram,
  waitFor,
  waitForText,
} from "./harness.mjs";

const {
  files: [nessusFile],
  skip,
} = realNessusFiles(rubyNessusExport);

describe("triage and the finding library", { skip }, () => {
  let program;
  let b;
  let scanId;
  let engagementId;
  const rows = async () => JSON.parse(await answer(b, "get_triage_findings", { scanId }));
  // The element that has the keyboard focus, by what names it.
  const focused = () =>
    b.execute(
      () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName,
    );

  before(async () => {
    program = await startProgram();
    b = program.browser;
    await firstUnlock(b);
    await waitForText(b, "Dashboard");

    const clientId = await answer(b, "create_client", { name: "Acme Corp" });
    engagementId = await answer(b, "create_engagement", { clientId, name: "Q3 External" });
    scanId = await answer(b, "import_nessus_scan", { engagementId, filePath: nessusFile });
  });
  after(async () => {
    await program?.stop();
  });

  it("triages a finding to Send to Client with the keyboard and records its history", async () => {
    await b.$("button=Triage").click();
    await (await b.$("div=Acme Corp")).click();
    await (await b.$("span=Q3 External")).click();
    const [scan] = JSON.parse(await answer(b, "get_scans", { engagementId }));
    await (await b.$(`div=${scan.name}`)).click();
    await b.$('[data-testid="triage-row"]').waitForExist({ timeout: 20_000 });
    const [first] = (await rows()).filter((r) => !r.isDismissed);
    const title = first.consultantTitle || first.originalTitle || "Untitled Finding";
    await waitForText(b, "Send to Client (0)");
    await saveScreenshot(b, "triage-page.png");

    // From the row's checkbox, Tab reaches the row's status select; typing picks the choice.
    const box = b.$(`input[aria-label="Select ${title}"]`);
    await box.click();
    await box.click();
    await b.keys("Tab");
    assert.equal(await focused(), `Status of ${title}`);
    await b.keys("Send");
    await waitFor(
      b,
      async () => (await rows()).find((r) => r.id === first.id).triageStatus === "send_email",
      "the status stored",
    );
    await waitForText(b, "Send to Client (1)");
    await saveScreenshot(b, "triage-sent.png");

    const history = JSON.parse(await answer(b, "get_triage_history", { findingId: first.id }));
    assert.deepEqual(
      history.map((h) => [h.eventType, h.oldValue, h.newValue]),
      [["status_change", null, "send_email"]],
    );
    const stored = JSON.parse(await answer(b, "get_finding", { findingId: first.id }));
    assert.equal(stored.isReviewed, true);
    const queue = JSON.parse(await answer(b, "get_email_queue", {}));
    assert.ok(
      queue.some((q) => q.id === first.id),
      "the finding waits in the e-mail queue",
    );

    // Back to the row and Enter opens the finding.
    await b.keys(["Shift", "Tab"]);
    await b.keys(["Shift", "Tab"]);
    assert.equal(await focused(), title);
    await b.keys("Enter");
    await waitFor(
      b,
      async () => !(await b.$('[data-testid="triage-row"]').isExisting()),
      "the finding opened",
    );
  });

  it("adds a library entry to the scan from the engagement page", async () => {
    await b.$("button=Finding Library").click();
    await waitForText(b, "Your finding library is empty");
    await b.$("button=+ New Finding").click();
    await b.$("#lib-title").setValue("  Default SNMP community ");
    await b.$("#lib-category").setValue("Network");
    await b.$("button=High").click();
    await b.$("button=Save Finding").click();
    await waitFor(b, async () => !(await b.$('[role="dialog"]').isExisting()), "the editor closed");
    await waitForText(b, "Default SNMP community");
    await saveScreenshot(b, "library-page.png");
    const [entry] = JSON.parse(await answer(b, "get_library_findings", {}));
    assert.equal(entry.title, "Default SNMP community");

    // Triage handed its scan to the findings selection, so All Findings opens it directly.
    await b.$("button=All Findings").click();
    await b.$('[data-testid="current-context"]').$("span=Q3 External").click();
    const card = b.$('[data-testid="scan-card"]');
    await card.waitForExist({ timeout: 20_000 });
    const before = JSON.parse(await answer(b, "get_findings", { scanId })).length;
    await card.$("button=+ Add from Library").click();
    const dialog = b.$('[role="dialog"][aria-label="Add from Library"]');
    await dialog.$("button=Add").click();
    await dialog.$("button=Added ✓").waitForExist({ timeout: 10_000 });
    await saveScreenshot(b, "add-from-library.png");
    await dialog.$("button=Done").click();
    await waitFor(b, async () => !(await dialog.isExisting()), "the dialog closed");

    const findings = JSON.parse(await answer(b, "get_findings", { scanId }));
    assert.equal(findings.length, before + 1);
    const custom = findings.filter((f) => f.isCustom);
    assert.equal(custom.length, 1);
    assert.equal(custom[0].consultantTitle, "Default SNMP community");
    assert.equal(custom[0].originalSeverity, 3);
    assert.match(custom[0].pluginId, /^CUSTOM-/);
  });
});
