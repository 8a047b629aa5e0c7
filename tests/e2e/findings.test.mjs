// The findings list and the finding detail in the real window, on an imported real Nessus file:
// search by CVE, filters, a bulk dismissal, a severity override seen back in the list, and the CSV
// export written through the scripted save dialog.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { realNessusFiles, rubyNessusExport, saveScreenshot, startProgram } from "./harness.mjs";
import {
  answer,
  firstUnlock,
  importedScan,
  openFindingsThroughPicker,
  shownCount,
  shownRowIds,
  waitFor,
  waitForText,
  watchForText,
} from "./findingsSupport.mjs";

const {
  files: [file],
  skip,
} = realNessusFiles(rubyNessusExport);

const names = { client: "Findings Client", engagement: "Findings Engagement", scan: "Perimeter" };
const renegotiation = "SSL / TLS Renegotiation Handshakes MiTM Plaintext Data Injection";

describe("the findings screens", { skip }, () => {
  let program;
  let b;
  let scanId;
  const findings = async () => JSON.parse(await answer(b, "get_findings", { scanId }));
  const search = () => b.$('input[aria-label="Search findings"]');

  before(async () => {
    program = await startProgram();
    b = program.browser;
    await firstUnlock(b);
    ({ scanId } = await importedScan(b, file, names));
    await openFindingsThroughPicker(b, names);
  });
  after(async () => program?.stop());

  it("finds a finding by its CVE in any letter case", async () => {
    const all = await findings();
    await waitFor(b, async () => (await shownRowIds(b)).length > 0, "rows shown");
    await search().addValue("cve-2009-3555");
    await waitFor(b, async () => (await shownCount(b)) === 1, "one row for the CVE");
    const [id] = await shownRowIds(b);
    assert.equal(all.find((row) => row.id === id).pluginName, renegotiation);
    await waitForText(b, `1 of ${all.length}`);
    await saveScreenshot(b, "findings-search.png");
    await b.$('button[aria-label="Clear search"]').click();
  });

  it("dismisses the findings of one severity in bulk", async () => {
    const all = await findings();
    const lows = all.filter((row) => row.originalSeverity === 1).map((row) => row.id);
    assert.ok(lows.length > 1, "the file has several Low findings");
    await b.$('[aria-label="Severity filter"]').$("button*=Low").click();
    await waitFor(b, async () => (await shownCount(b)) === lows.length, "the Low rows");
    await b.$('input[aria-label="Select all shown findings"]').click();
    await waitForText(b, `${lows.length} selected`);
    await b.$('[aria-label="Bulk actions"]').$("button=Dismiss").click();
    await b.$('[role="dialog"]').$("button=Dismiss").click();
    await waitForText(b, `${lows.length} findings updated`);
    await saveScreenshot(b, "findings-bulk-dismissed.png");

    const after = await findings();
    assert.deepEqual(
      after
        .filter((row) => row.isDismissed)
        .map((row) => row.id)
        .sort(),
      [...lows].sort(),
    );
    await b.$('[aria-label="Severity filter"]').$("button*=Low").click();
    await b.$('[role="tab"]=Dismissed').click();
    await waitFor(b, async () => (await shownCount(b)) === lows.length, "dismissed tab");
    await b.$('[role="tab"]=All').click();
  });

  it("shows a severity overridden in the detail back in the list", async () => {
    await search().addValue("CVE-2009-3555");
    await waitFor(b, async () => (await shownCount(b)) === 1, "the searched row");
    const [id] = await shownRowIds(b);
    await b.$(`[data-finding-id="${id}"]`).$(`span=${renegotiation}`).click();
    await b.$('input[aria-label="Title"]').waitForExist({ timeout: 10_000 });
    await b.$("button=Critical").click();
    const saved = await watchForText(b, "Saved ✓");
    await b.$("button=Save Changes").click();
    await saved.seen();
    await saveScreenshot(b, "finding-detail.png");
    await b.$("button=← Back to Findings").click();
    const rowText = () =>
      b.execute(
        (rowId) => document.querySelector(`[data-finding-id="${rowId}"]`)?.innerText ?? "",
        id,
      );
    await waitFor(b, async () => (await rowText()).includes("Critical"), "Critical in the row");
    const stored = (await findings()).find((f) => f.id === id);
    assert.equal(stored.consultantSeverity, 4);
  });

  it("exports the shown rows as the expected CSV bytes", async () => {
    const target = join(program.dataHome, "findings-export.csv");
    program.answerDialogs([target]);
    await b.$("button=Export CSV").click();
    // Written under a temporary name and renamed: once it is there, it is whole.
    await waitFor(b, async () => existsSync(target), "the CSV file written");
    const [row] = (await findings()).filter((f) => f.cveReferences?.includes("CVE-2009-3555"));
    const cvss = row.cvssScore === null ? "" : String(row.cvssScore);
    assert.equal(
      readFileSync(target, "utf8"),
      "Severity,Title,Plugin ID,Triage Status,CVSS,CVEs,Reviewed,Dismissed\r\n" +
        `Critical,${renegotiation},42880,,${cvss},CVE-2009-3555,No,Yes`,
    );
  });

  it("says so when the chosen path is refused", async () => {
    program.answerDialogs([join(program.dataHome, "findings-export.txt")]);
    await b.$("button=Export CSV").click();
    const alert = await b.$('[role="alert"]');
    await alert.waitForExist({ timeout: 10_000 });
    assert.match(await alert.getText(), /^Failed to export CSV: /);
  });
});
