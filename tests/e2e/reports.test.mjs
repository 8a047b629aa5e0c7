// The report screens in the real window, on imported real Nessus files: reports from one scan and
// from two scans of an engagement with two built-in templates and one custom template, each listed in
// the history with its file; the preview shows each, and its Export PDF writes a PDF through the
// scripted save dialog (a scripted cancel stays silent). A long export shows its seconds and stops on
// Cancel, leaving nothing behind; a failed one says why.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  answer,
  callFromPage,
  defectDojoNessusExport,
  firstUnlock,
  pageText,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  startProgram,
  waitFor,
  waitForText,
  watchForText,
} from "./harness.mjs";
import { pngOfSize } from "./imageSupport.mjs";
import {
  assertPrintsAsComposed,
  headerAndFooterOnlySheets,
  previewExportParams,
  printComposed,
  squeeze,
} from "./pdfSupport.mjs";
import { colourClashes, coloursOf } from "./styleSupport.mjs";

const {
  files: [firstFile, secondFile],
  skip,
} = realNessusFiles(rubyNessusExport, defectDojoNessusExport);
const haveBrowser = existsSync("/usr/bin/chromium") || existsSync("/usr/bin/google-chrome-stable");

// The sources of the pictures on the cover of the document in the preview frame.
const coverImages = (browser) =>
  browser.execute(() =>
    [
      ...document
        .querySelector("iframe[sandbox]")
        .contentDocument.querySelectorAll(".cover-page img"),
    ].map((image) => image.getAttribute("src")),
  );

// The text of the document in the preview frame, once it has one.
const frameText = (browser) =>
  browser.execute(
    () => document.querySelector("iframe[sandbox]")?.contentDocument?.body?.innerText ?? "",
  );

// The first sheet of a PDF at 10 dpi as raw RGB (pdftoppm's PPM: a text header, then the pixels).
function firstSheetPixels(pdf) {
  const ppm = execFileSync("pdftoppm", ["-r", "10", "-f", "1", "-l", "1", pdf]);
  const header = /^P6\s+(\d+)\s+(\d+)\s+\d+\s/.exec(ppm.toString("latin1"));
  return [Number(header[1]), Number(header[2]), ppm.subarray(header[0].length)];
}
const titleOf = (f) => f.consultantTitle ?? f.originalTitle ?? f.pluginName;

// The fonts of a PDF as pdffonts lists them: the name without its subset prefix, and whether it is
// embedded (the fifth column from the end: emb, sub, uni, object, ID).
function pdfFonts(pdf) {
  const lines = execFileSync("pdffonts", [pdf], { encoding: "utf8" }).split("\n").slice(2);
  return lines
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const fields = line.trim().split(/\s+/);
      return { name: fields[0].replace(/^[A-Z]{6}\+/, ""), embedded: fields.at(-5) };
    });
}

// The program's scratch folders (the report's copy, the browser's folder, the parts): it makes them in
// its TMPDIR, one of this file's, whose path (and name) is short enough for the browser's sockets.
const programTmp = mkdtempSync(join(tmpdir(), "tmp-"));
const scratchLeft = () =>
  readdirSync(programTmp).filter((name) => /^orvanta-(report|print|parts)-/.test(name));
// The processes of a browser that prints for the program (each runs with its profile folder there).
function printingProcesses() {
  const profile = `--user-data-dir=${join(programTmp, "orvanta-print-")}`;
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The browser sets its processes' titles over their arguments, which then read as one line.
      if (readFileSync(`/proc/${name}/cmdline`, "utf8").includes(profile)) pids.push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  return pids;
}

// Fills the previewed document with a great many sheets, so that printing it takes a long while.
const makeDocumentLong = (browser) =>
  browser.execute(() => {
    const doc = document.querySelector("iframe[sandbox]").contentDocument;
    const words = "lorem ipsum dolor sit amet ".repeat(100);
    let html = "";
    for (let i = 0; i < 1500; i++)
      html += `<section style="page-break-after: always"><h2>Sheet ${i}</h2><p>${words}</p></section>`;
    doc.body.insertAdjacentHTML("beforeend", html);
  });

describe("the report screens", { skip }, () => {
  let program;
  let b;
  let engagementId;
  const out = mkdtempSync(join(tmpdir(), "orvanta-reports-"));
  // The composed documents' prints, to hold the window's exports against.
  const composedOut = mkdtempSync(join(tmpdir(), "orvanta-reports-composed-"));

  before(async () => {
    const tmp = process.env.TMPDIR;
    process.env.TMPDIR = programTmp;
    try {
      program = await startProgram();
    } finally {
      if (tmp === undefined) delete process.env.TMPDIR;
      else process.env.TMPDIR = tmp;
    }
    b = program.browser;
    await firstUnlock(b);
    await waitForText(b, "Dashboard");

    const clientId = await answer(b, "create_client", { name: "Acme Corp" });
    engagementId = await answer(b, "create_engagement", { clientId, name: "Q3 External" });
    await answer(b, "import_nessus_scan", { engagementId, filePath: firstFile, scanName: "First" });
    await answer(b, "import_nessus_scan", {
      engagementId,
      filePath: secondFile,
      scanName: "Second",
    });
  });
  after(async () => {
    await program?.stop();
  });

  async function generateAndWait(name) {
    await b.$("button=Generate & Preview Report").click();
    await b.$("button=← Back").waitForExist({ timeout: 30_000 });
    await waitFor(b, async () => (await frameText(b)).length > 0, "the preview's document");
    await saveScreenshot(b, name);
    assert.deepEqual(await brokenShortWords(b), []);
  }

  // The words of up to 24 characters (the longest the documents keep whole: an id, a port, a date,
  // a count, a severity, a heading, an address) that the preview's tables show broken inside, over
  // lines, once its fonts have loaded: the window's browser sizes a table's columns as the printer
  // does.
  async function brokenShortWords(b) {
    const broken = await waitFor(
      b,
      () =>
        b.execute(() => {
          const doc = document.querySelector("iframe[sandbox]").contentDocument;
          if (doc.fonts.status !== "loaded") return null;
          const found = [];
          for (const cell of doc.querySelectorAll("td, th")) {
            const walker = doc.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
            for (let node = walker.nextNode(); node !== null; node = walker.nextNode())
              for (const word of node.data.matchAll(/\S+/g)) {
                if ([...word[0]].length > 24) continue;
                // A line may break after a hyphen, a slash or a dash: each piece is measured.
                for (const piece of word[0].matchAll(
                  /[^-/\u2013\u2014]+[-/\u2013\u2014]?|[-/\u2013\u2014]/g,
                )) {
                  const range = doc.createRange();
                  range.setStart(node, word.index + piece.index);
                  range.setEnd(node, word.index + piece.index + piece[0].length);
                  const tops = [...range.getClientRects()].map((rect) => Math.round(rect.top));
                  if (new Set(tops).size > 1) found.push(word[0]);
                }
              }
          }
          return { found };
        }),
      "the preview's fonts",
    );
    return broken.found;
  }

  async function backToPage() {
    await b.$("button=← Back").click();
    await b.$("button=Generate & Preview Report").waitForExist();
  }

  it("generates a report of one scan, previews it and exports it to a PDF", async (t) => {
    await b.$("button=Generate Report").click();
    await (await b.$("div=Acme Corp")).click();
    await (await b.$("span=Q3 External")).click();
    await (await b.$("div=First")).click();
    await waitForText(b, "Vulnerability Assessment Report");
    assert.deepEqual(await colourClashes(b), []);
    await generateAndWait("report-vulnerability-assessment.png");
    // The preview's Back takes the muted line its caller gives, over the outline button's own.
    assert.equal((await coloursOf(b, "button=← Back")).border, "rgb(92, 112, 128)");
    assert.deepEqual(await colourClashes(b), []);
    const [scan] = JSON.parse(await answer(b, "get_scans", { engagementId })).filter(
      (s) => s.name === "First",
    );
    const data = JSON.parse(await answer(b, "get_report_data", { scanId: scan.id }));
    const shown = squeeze(await frameText(b));
    assert.ok(shown.includes("Acme Corp"));
    // The client has no logo yet: the cover names it, and the export carries none.
    assert.deepEqual(await coverImages(b), []);
    assert.equal((await previewExportParams(b)).clientLogo, "");
    // The finding titles the document lists (the template decides which) must reach the PDF.
    const listed = data.findings.map(titleOf).filter((title) => shown.includes(squeeze(title)));
    assert.ok(listed.length > 0, "the document lists the scan's findings by title");
    // The document's own screen bar is hidden by the preview's override.
    const barShown = await b.execute(() => {
      const doc = document.querySelector("iframe[sandbox]").contentDocument;
      const bar = doc.querySelector(".no-print");
      return bar ? doc.defaultView.getComputedStyle(bar).display !== "none" : false;
    });
    assert.equal(barShown, false);
    // A table's numbers keep their digits on one line: the window's browser would size a narrow
    // column beside long titles to a single digit if a number could break inside it.
    const brokenNumbers = await b.execute(() => {
      const doc = document.querySelector("iframe[sandbox]").contentDocument;
      return [...doc.querySelectorAll("td")]
        .filter((cell) => /^\d{2,}$/.test(cell.textContent.trim()))
        .filter((cell) => {
          const range = doc.createRange();
          range.selectNodeContents(cell);
          return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1;
        })
        .map((cell) => cell.textContent.trim());
    });
    assert.deepEqual(brokenNumbers, []);
    // The document names its fonts and the preview carries them in: they load, none is refused.
    const shownFonts = await waitFor(
      b,
      () =>
        b.execute(() => {
          const doc = document.querySelector("iframe[sandbox]").contentDocument;
          const faces = [...doc.fonts].map(
            (face) => `${face.family} ${face.weight} ${face.status}`,
          );
          return faces.some((face) => face.endsWith("loading")) ? null : faces;
        }),
      "the preview's fonts",
    );
    assert.ok(
      shownFonts.some((face) => /IBM Plex Sans"? 400 loaded/.test(face)),
      shownFonts.join("; "),
    );
    assert.ok(!shownFonts.some((face) => face.endsWith("error")), shownFonts.join("; "));

    if (!program.answerDialogs || !haveBrowser) {
      t.skip("no scripted dialogs or no headless browser in this build");
      return;
    }
    const pdf = join(out, "first.pdf");
    program.answerDialogs([pdf]);
    const saved = await watchForText(b, "Saved!");
    await b.$("button=Export PDF").click();
    // The browser prints off the main thread: the window answers the page while it works.
    await b.$("button=Exporting...").waitForExist({ timeout: 10_000 });
    const reply = await callFromPage(b, "get_settings", {}, 10_000);
    assert.ok("ok" in reply, `answered during the export: ${JSON.stringify(reply)}`);
    assert.ok(
      await b.$("button=Exporting...").isExisting(),
      "the page's call was answered only once the export had ended",
    );
    await saved.seen(150_000);
    // The cover's dark panel runs down the whole first sheet, to its bottom edge.
    const [width, height, rgb] = firstSheetPixels(pdf);
    const [r, g, blue] = rgb.subarray((height - 2) * width * 3 + 6, (height - 2) * width * 3 + 9);
    assert.ok(r < 40 && g < 40 && blue < 70, `bottom left of the cover: rgb(${r}, ${g}, ${blue})`);
    const text = squeeze(execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" }));
    assert.ok(text.includes("Vulnerability Assessment Report"), text.slice(0, 400));
    assert.ok(text.includes("Acme Corp"));
    for (const title of listed.slice(0, 5))
      assert.ok(text.includes(squeeze(title)), `the PDF holds ${title}`);
    // Set in the fonts the document names, carried in and embedded.
    const fonts = pdfFonts(pdf);
    const families = new Set(fonts.map((font) => font.name.split("-")[0]));
    assert.ok(families.has("IBMPlexSans") && families.has("IBMPlexMono"), JSON.stringify(fonts));
    assert.ok(
      fonts.every((font) => font.embedded === "yes"),
      JSON.stringify(fonts),
    );
    const params = await previewExportParams(b);
    assert.deepEqual(
      headerAndFooterOnlySheets(pdf, [params.reportTitle, params.clientName, params.firmName]),
      [],
    );
    // Laid out as the preview laid it out: the window's PDF reads as the composed document prints.
    const composed = join(composedOut, "first.pdf");
    await printComposed(program, b, composed);
    assertPrintsAsComposed(pdf, composed);

    // A cancelled save dialog returns the button at once and shows nothing. The button is disabled
    // from the click until the export has answered, so once the dialog has taken the answer and the
    // button is enabled again, the page shows what it has to say about the cancel.
    program.answerDialogs(["cancel"]);
    const exportButton = await b.$("button=Export PDF");
    await exportButton.waitForExist({ timeout: 5000 });
    await exportButton.click();
    await program.waitForDialogsAnswered();
    await exportButton.waitForEnabled({ timeout: 30_000 });
    assert.equal(await exportButton.getText(), "Export PDF");
    assert.equal(await b.$('[role="alert"]').isExisting(), false);

    await t.test(
      "a long export shows its seconds and Cancel ends it, leaving nothing",
      async () => {
        const target = join(out, "cancelled.pdf");
        writeFileSync(target, "%PDF-1.4 last week's report");
        await makeDocumentLong(b);
        program.answerDialogs([target]);
        await exportButton.click();
        await b.$("button=Exporting...").waitForExist({ timeout: 10_000 });
        await waitFor(
          b,
          async () => Number.parseInt(await b.$('[data-testid="elapsed-time"]').getText()) >= 3,
          "three seconds on the counter",
          30_000,
        );
        await waitFor(b, async () => printingProcesses().length > 0, "the browser at work", 30_000);
        await saveScreenshot(b, "report-export-running.png");
        await b.$("button=Cancel").click();
        await b.$("button=Export PDF").waitForExist({ timeout: 15_000 });
        assert.equal(await b.$('[role="alert"]').isExisting(), false);
        assert.equal(await b.$('[data-testid="elapsed-time"]').isExisting(), false);
        await program.waitForLog("Report PDF export cancelled", 10_000);
        assert.deepEqual(printingProcesses(), []);
        assert.deepEqual(scratchLeft(), []);
        assert.equal(readFileSync(target, "utf8"), "%PDF-1.4 last week's report");
        assert.deepEqual(readdirSync(out).sort(), ["cancelled.pdf", "first.pdf"]);
        await saveScreenshot(b, "report-export-cancelled.png");
      },
    );

    await t.test("a failed export keeps its label and shows why beside it", async () => {
      program.answerDialogs(["/etc/report.pdf"]);
      const failed = await watchForText(b, "Export Failed");
      await exportButton.click();
      await failed.seen(30_000);
      // The reason as the window shows it (WebDriver's own text of it comes back empty here).
      const reason = () =>
        b.execute(
          () => document.querySelector('[data-testid="export-failure"]')?.innerText ?? null,
        );
      assert.equal(await reason(), "Saving to system directories is not allowed.");
      await saveScreenshot(b, "report-export-failed.png");
      await program.waitForLog("[FE] Export Failed: Saving to system directories is not allowed.");
      // The label goes after its 3 seconds; the reason stays until the next export.
      await b.$("button=Export PDF").waitForExist({ timeout: 10_000 });
      assert.equal(await reason(), "Saving to system directories is not allowed.");
    });
    await backToPage();
  });

  it("generates a two-scan report of the engagement with another built-in template", async () => {
    await b.$("button=Change Template").click();
    await waitFor(
      b,
      async () => (await b.$$('[data-testid="template-card"]')).length > 0,
      "template cards",
    );
    const cards = await b.$$('[data-testid="template-card"]');
    for (const card of cards)
      if ((await card.getText()).includes("Executive Report")) {
        await card.$("button=Use Template").click();
        break;
      }
    await b.$("button=Multi-Scan").waitForExist();
    await b.$("button=Multi-Scan").click();
    await waitForText(b, "Scans included in report (2 of 2)");
    await generateAndWait("report-executive-two-scans.png");
    assert.ok((await pageText(b)).includes("Q3 External — Executive Report"));
    await backToPage();
  });

  it("generates a report from a custom template under its own name", async () => {
    await b.$("button=Report Library").click();
    await b.$("button=+ Create Custom Template").click();
    await b.$("#template-name").setValue("Board Remediation");
    await b.$("#template-base").selectByAttribute("value", "remediation");
    await b.$("button=Save Template").click();
    await waitForText(b, "Board Remediation");
    const cards = await b.$$('[data-testid="template-card"]');
    for (const card of cards)
      if ((await card.getText()).includes("Board Remediation")) {
        await card.$("button=Use Template").click();
        break;
      }
    await b.$("button=Single Scan").waitForExist();
    await b.$("button=Single Scan").click();
    await generateAndWait("report-custom-remediation.png");
    assert.ok((await pageText(b)).includes("Q3 External — Board Remediation"));
    await backToPage();
  });

  it("lists each report in the history with its file", async () => {
    await b.$("button=Report History").click();
    await waitFor(
      b,
      async () => (await b.$$('[data-testid="history-row"]')).length === 3,
      "three rows",
    );
    await saveScreenshot(b, "report-history.png");
    const entries = JSON.parse(await answer(b, "get_report_history", {}));
    assert.deepEqual(entries.map((e) => e.templateName).sort(), [
      "Board Remediation",
      "Executive Report",
      "Vulnerability Assessment Report",
    ]);
    assert.ok(entries.some((e) => e.scanName === "All Scans (2)"));
    for (const entry of entries) assert.ok(statSync(entry.htmlPath).size > 0, entry.htmlPath);
    const figures = await b.$('[data-testid="history-figures"]').getText();
    assert.match(figures, /^3 reports · /);
  });

  // Each template as the window exports it reads as its composed document prints, sheet for sheet.
  it("exports the reports of other templates as their previews laid them out", async (t) => {
    if (!program.answerDialogs || !haveBrowser) {
      t.skip("no scripted dialogs or no headless browser in this build");
      return;
    }
    await b.$("button=Generate Report").click();
    for (const template of [
      "Findings by Host",
      "Remediation Report",
      "Vulnerabilities Table",
      "Host Summary Table",
    ]) {
      await b.$("button=Change Template").waitForExist({ timeout: 10_000 });
      await b.$("button=Change Template").click();
      await waitFor(
        b,
        async () => (await b.$$('[data-testid="template-card"]')).length > 0,
        "template cards",
      );
      for (const card of await b.$$('[data-testid="template-card"]'))
        if ((await card.getText()).startsWith(template)) {
          await card.$("button=Use Template").click();
          break;
        }
      await b.$("button=Single Scan").waitForExist();
      await b.$("button=Single Scan").click();
      await generateAndWait(`report-${template.toLowerCase().replaceAll(" ", "-")}.png`);
      const name = template.toLowerCase().replaceAll(" ", "-");
      const exported = join(out, `${name}.pdf`);
      program.answerDialogs([exported]);
      const saved = await watchForText(b, "Saved!");
      await b.$("button=Export PDF").click();
      await saved.seen(150_000);
      const composed = join(composedOut, `${name}.pdf`);
      await printComposed(program, b, composed);
      assertPrintsAsComposed(exported, composed);
      await backToPage();
    }
  });

  it("puts the logo uploaded on the client page after the scan was picked on the next report", async (t) => {
    const logoFile = join(out, "acme-logo.png");
    writeFileSync(logoFile, pngOfSize(900, 300));
    // From the sidebar's context of the report to the client page, where the logo is uploaded.
    await (await b.$('[data-testid="current-context"]').$("span=Acme Corp")).click();
    await b.$('[data-testid="client-logo-input"]').addValue(logoFile);
    await b.$('img[alt="Client logo"]').waitForExist({ timeout: 20_000 });
    const [{ logo }] = JSON.parse(await answer(b, "get_clients", {}));
    assert.match(logo, /^data:image\/png;base64,/);

    // Generate Report in the sidebar reopens the scan picked before the upload.
    await b.$("button=Generate Report").click();
    await generateAndWait("report-with-client-logo.png");
    assert.equal((await previewExportParams(b)).clientLogo, logo);
    assert.deepEqual(await coverImages(b), [logo]);
    assert.equal(await b.$('img[alt="Acme Corp logo"]').getAttribute("src"), logo);

    if (!program.answerDialogs || !haveBrowser) {
      t.skip("no scripted dialogs or no headless browser in this build");
      await backToPage();
      return;
    }
    // The PDF's running header carries the logo on the sheets after the cover too.
    const pdf = join(out, "with-logo.pdf");
    program.answerDialogs([pdf]);
    const saved = await watchForText(b, "Saved!");
    await b.$("button=Export PDF").click();
    await saved.seen(150_000);
    const sheetsWithPictures = new Set(
      execFileSync("pdfimages", ["-list", pdf], { encoding: "utf8" })
        .split("\n")
        .slice(2)
        .filter((line) => line.trim() !== "")
        .map((line) => Number(line.trim().split(/\s+/)[0])),
    );
    assert.ok(sheetsWithPictures.size >= 2, `sheets with a picture: ${[...sheetsWithPictures]}`);
    await backToPage();
  });

  it("says the client was deleted instead of composing its report", async () => {
    await (await b.$('[data-testid="current-context"]').$("span=Acme Corp")).click();
    await b.$("button=Delete").click();
    await b.$("button=Delete Client").click();
    await waitFor(
      b,
      async () => JSON.parse(await answer(b, "get_clients", {})).length === 0,
      "the client deleted",
    );
    // Generate Report in the sidebar reopens the scan picked last, and says at once that its client
    // is gone, with nothing to compose it by.
    await b.$("button=Generate Report").click();
    await waitForText(b, "The client of this scan was deleted. Choose another scan.");
    assert.equal(await b.$("button=Generate & Preview Report").isExisting(), false);
    assert.equal(await b.$("button=Select Scan").isExisting(), true);
    await saveScreenshot(b, "report-client-deleted.png");
  });
});
