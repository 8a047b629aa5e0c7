// The engagement page in the real window: its details, status and notes, the scans of the engagement
// with rename and delete, and Nessus files imported through the import dialog (a real file, and one
// that is refused). The client, the engagement and a first scan are made through the page's own
// command calls, the way its screens would make them; the page is then reached the way a user does,
// through the scan picker and the sidebar's context.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  answer,
  defectDojoNessusExport,
  firstUnlock,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  startProgram,
  waitFor,
  waitForText,
  watchForText,
} from "./harness.mjs";

const {
  files: [firstFile, secondFile],
  skip,
} = realNessusFiles(rubyNessusExport, defectDojoNessusExport);

// A React input follows only real key presses: the old text is deleted the way a user does.
async function retype(element, oldLength, text) {
  await element.addValue("\uE003".repeat(oldLength + 2) + text);
}

describe("the engagement page", { skip }, () => {
  let program;
  let b;
  let clientId;
  let engagementId;
  let firstParse;
  const zoneBefore = process.env.TZ;

  const cards = () => b.$$('[data-testid="scan-card"]');
  // The text as the page lays it out (WebDriver's own text reading drops clipped names).
  const cardTexts = () =>
    b.execute(() =>
      [...document.querySelectorAll('[data-testid="scan-card"]')].map((card) => card.innerText),
    );
  const scans = async () => JSON.parse(await answer(b, "get_scans", { engagementId }));

  before(async () => {
    // West of UTC, where a date-only text read as an instant would show the day before.
    process.env.TZ = "America/New_York";
    program = await startProgram();
    b = program.browser;
    await firstUnlock(b);
    await waitForText(b, "Dashboard");
  });
  after(async () => {
    await program?.stop();
    process.env.TZ = zoneBefore;
  });

  it("opens from the sidebar's context with the engagement's details", async () => {
    clientId = await answer(b, "create_client", { name: "Acme Corp" });
    engagementId = await answer(b, "create_engagement", {
      clientId,
      name: "Q3 External",
      engagementType: "External Network Penetration Test",
      startDate: "2026-03-01",
      endDate: "2026-03-31",
    });
    await answer(b, "import_nessus_scan", { engagementId, filePath: firstFile });
    firstParse = JSON.parse(await answer(b, "parse_nessus_file", { filePath: firstFile }));
    const [first] = await scans();

    await b.$("button=All Findings").click();
    await (await b.$("div=Acme Corp")).click();
    await (await b.$("span=Q3 External")).click();
    await (await b.$(`div=${first.name}`)).click();
    await b.$('[data-testid="current-context"]').$("span=Q3 External").click();
    await b.$('textarea[placeholder="Internal notes about this engagement..."]').waitForExist();
    await waitFor(b, async () => (await cards()).length === 1, "one scan card");
    await saveScreenshot(b, "engagement-page.png");

    // The dates as the client page shows them, whatever the locale.
    const expectedPeriod = "2026-03-01 → 2026-03-31";
    const details = await b.$('[data-testid="engagement-details"]').getText();
    assert.ok(details.includes(expectedPeriod), `${details} holds ${expectedPeriod}`);
    const [card] = await cardTexts();
    assert.match(card, new RegExp(`Hosts\\s+${firstParse.hosts.length}\\b`, "i"));
    assert.match(card, new RegExp(`Findings\\s+${firstParse.findings.length}\\b`, "i"));
  });

  it("changes the status and saves the notes when they lose the focus", async () => {
    await b.$('select[aria-label="Status"]').selectByAttribute("value", "completed");
    await waitFor(
      b,
      async () => (await b.$('select[aria-label="Status"]').getValue()) === "completed",
      "status completed",
    );
    const notes = b.$('textarea[aria-label="Notes"]');
    await notes.addValue("Scope confirmed with the client.");
    const saved = await watchForText(b, "Saved ✓");
    await b.$("h1").click();
    await saved.seen();
    const [stored] = JSON.parse(await answer(b, "get_engagements", { clientId }));
    assert.equal(stored.status, "completed");
    assert.equal(stored.notes, "Scope confirmed with the client.");
  });

  it("shows the edit dialog with the stored values and the import dialog's first step", async () => {
    await b.$("button=Edit").click();
    assert.equal(
      await b.$('input[placeholder="Q1 2026 External Pentest"]').getValue(),
      "Q3 External",
    );
    assert.equal(await b.$('input[type="date"]').getValue(), "2026-03-01");
    await saveScreenshot(b, "edit-engagement.png");
    await b.$("button=Cancel").click();
    await b.$("button=+ Import Nessus File").click();
    await waitForText(b, "Select a .nessus file to import");
    await saveScreenshot(b, "import-select.png");
    await b.$('button[aria-label="Close"]').click();
    await waitFor(b, async () => !(await b.$('[role="dialog"]').isExisting()), "dialog closed");
  });

  it("imports a second file through the dialog, previewing its figures", async (t) => {
    if (!program.answerDialogs) {
      t.skip("dialog stand-in not merged yet");
      return;
    }
    const parsed = JSON.parse(await answer(b, "parse_nessus_file", { filePath: secondFile }));
    program.answerDialogs([secondFile]);
    await b.$("button=+ Import Nessus File").click();
    await b.$("button=Browse for .nessus File").click();
    await waitForText(b, "Unique Findings");
    const dialog = await b.$('[role="dialog"]').getText();
    assert.match(dialog, new RegExp(`(?<!\\d)${parsed.hosts.length}\\s*Hosts`));
    assert.match(dialog, new RegExp(`(?<!\\d)${parsed.findings.length}\\s*Unique Findings`));
    await saveScreenshot(b, "import-preview.png");
    await b.$("button=Import Scan").click();
    await waitFor(b, async () => (await cards()).length === 2, "two scan cards");
    assert.equal((await scans()).length, 2);
    await saveScreenshot(b, "engagement-two-scans.png");
  });

  it("refuses a file that is not well formed and imports nothing", async (t) => {
    if (!program.answerDialogs) {
      t.skip("dialog stand-in not merged yet");
      return;
    }
    const before = (await scans()).length;
    const bad = join(program.dataHome, "broken.nessus");
    writeFileSync(bad, "<NessusClientData_v2><Report name='x'><ReportHost>");
    program.answerDialogs([bad]);
    await b.$("button=+ Import Nessus File").click();
    await b.$("button=Browse for .nessus File").click();
    await waitForText(b, "Failed to parse file: ");
    await saveScreenshot(b, "import-refused.png");
    assert.ok(await b.$("button=Browse for .nessus File").isDisplayed());
    await b.$('button[aria-label="Close"]').click();
    assert.equal((await scans()).length, before);
  });

  it("renames a scan in place and deletes one after confirmation", async () => {
    const [newest] = await scans();
    const card = (await cards())[0];
    await card.moveTo();
    await card.$('button[aria-label="Rename"]').click();
    const field = b.$('input[aria-label="Scan name"]');
    await retype(field, newest.name.length, "  Perimeter  ");
    await field.addValue("\uE007");
    await waitFor(b, async () => (await scans())[0].name === "Perimeter", "renamed scan");
    await waitFor(
      b,
      async () => (await cardTexts())[0].split("\n")[0] === "Perimeter",
      "the card shows the new name",
    );

    const count = (await scans()).length;
    const first = (await cards())[0];
    await first.moveTo();
    await first.$('button[aria-label="Delete scan"]').click();
    await waitForText(b, 'Delete "Perimeter"?');
    await saveScreenshot(b, "delete-scan.png");
    await b.$("button=Delete Scan").click();
    await waitFor(b, async () => (await cards()).length === count - 1, "one card fewer");
    assert.equal((await scans()).length, count - 1);
    if (count === 1) await waitForText(b, "No scans imported");
    await saveScreenshot(b, "engagement-after-delete.png");
  });
});
