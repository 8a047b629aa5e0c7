// The engagement dashboard and the comparison of the two newest scans in the real window: an
// engagement with two real Nessus files shows the dashboard panel and the comparison, and both
// exports open the report preview, whose Export PDF writes a PDF through the save dialog. The
// client, the engagement and the scans are made through the page's own command calls.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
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
import {
  assertPrintsAsComposed,
  headerAndFooterOnlySheets,
  previewExportParams,
  printComposed,
} from "./pdfSupport.mjs";

const {
  files: [firstFile, secondFile],
  skip,
} = realNessusFiles(rubyNessusExport, defectDojoNessusExport);

// The page's captions are set in capitals by their style, and innerText reports them so.
const caption = { ignoreCase: true };

const pdfText = (path) => execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });

describe("the engagement dashboard and the scan comparison", { skip }, () => {
  let program;
  let b;
  let engagementId;
  const out = mkdtempSync(join(tmpdir(), "orvanta-comparison-"));

  // Waits for the preview's frame to hold the document, then saves it to PDF through the scripted
  // save dialog and answers the PDF's text.
  async function exportFromPreview(name) {
    await b.$("iframe").waitForExist({ timeout: 15_000 });
    await waitFor(
      b,
      () =>
        b.execute(
          () => document.querySelector("iframe")?.contentDocument?.body?.innerText.length > 0,
        ),
      "the preview's document",
    );
    await saveScreenshot(b, `${name}-preview.png`);
    const target = join(out, `${name}.pdf`);
    program.answerDialogs([target]);
    const saved = await watchForText(b, "Saved!");
    await b.$("button=Export PDF").click();
    await saved.seen(150_000);
    assert.ok(statSync(target).size > 0, `${target} was written`);
    // No sheet of running texts alone, and laid out as the preview laid it out.
    const params = await previewExportParams(b);
    assert.deepEqual(
      headerAndFooterOnlySheets(target, [params.reportTitle, params.clientName, params.firmName]),
      [],
    );
    const composed = join(out, `${name}-composed.pdf`);
    await printComposed(program, b, composed);
    assertPrintsAsComposed(target, composed);
    return pdfText(target);
  }

  before(async () => {
    program = await startProgram();
    b = program.browser;
    await firstUnlock(b);
    await waitForText(b, "Dashboard");
  });
  after(async () => {
    await program?.stop();
  });

  it("shows the dashboard panel of an engagement with two imported scans", async () => {
    const clientId = await answer(b, "create_client", { name: "Acme & Sons" });
    engagementId = await answer(b, "create_engagement", { clientId, name: "Q3 External" });
    await answer(b, "import_nessus_scan", {
      engagementId,
      filePath: firstFile,
      scanName: "June",
    });
    await answer(b, "import_nessus_scan", {
      engagementId,
      filePath: secondFile,
      scanName: "July",
    });
    // Imported after the first answered, the second is the newer by its creation time.
    const [newest] = JSON.parse(await answer(b, "get_scans", { engagementId }));
    assert.equal(newest.name, "July");

    await b.$("button=All Findings").click();
    await (await b.$("div=Acme & Sons")).click();
    await (await b.$("span=Q3 External")).click();
    await (await b.$(`div=${newest.name}`)).click();
    await b.$('[data-testid="current-context"]').$("span=Q3 External").click();

    await waitForText(b, "Severity Breakdown", caption);
    const summary = JSON.parse(await answer(b, "get_engagement_summary", { engagementId }));
    const panel = await b.$('[data-testid="engagement-dashboard"]').getText();
    assert.match(panel, new RegExp(`(?<!\\d)${summary.totalFindings}\\s*Findings`));
    assert.match(panel, /(?<!\d)2\s*Scans/);
    assert.match(panel, /Prev\s*Cur/);
    await saveScreenshot(b, "comparison-engagement-dashboard.png");
  });

  it("exports the dashboard into the preview and from there to a PDF", async () => {
    await b.$("button=Export Dashboard").click();
    await waitForText(b, "Engagement Dashboard — Q3 External");
    const text = await exportFromPreview("dashboard");
    assert.match(text, /Engagement Summary Dashboard/);
    assert.match(text, /Q3 External/);
    assert.match(text, /ACME & SONS|Acme & Sons/);
    await b.$("button=← Back").click();
    await waitForText(b, "Severity Breakdown", caption);
  });

  it("shows the comparison of the two scans", async () => {
    const comparison = JSON.parse(await answer(b, "get_scan_comparison", { engagementId }));
    await b.$("button=View Comparison").click();
    await waitForText(b, "Comparing July against June");
    const counts = await b.execute(() =>
      ["new", "persistent", "remediated"].map(
        (key) => document.querySelector(`[data-testid="tab-count-${key}"]`)?.textContent,
      ),
    );
    assert.deepEqual(counts, [
      String(comparison.new.length),
      String(comparison.persistent.length),
      String(comparison.remediated.length),
    ]);
    const shown = await b.$$('[data-testid="comparison-item"]');
    assert.equal(shown.length, Math.min(100, comparison.new.length));
    await saveScreenshot(b, "comparison-view.png");
  });

  it("exports the comparison into the preview and from there to a PDF", async () => {
    await b.$('[role="dialog"]').$("button*=Export PDF").click();
    await waitForText(b, "Scan Comparison — Q3 External");
    assert.equal(await b.$('[role="dialog"]').isExisting(), false);
    const text = await exportFromPreview("comparison");
    assert.match(text, /Scan Comparison/);
    assert.match(text, /July/);
    assert.match(text, /June/);
    await b.$("button=← Back").click();
    await waitForText(b, "Severity Breakdown", caption);
  });
});
