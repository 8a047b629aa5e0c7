// What the report tests read of a PDF the program printed, and the print of a previewed document as
// it was composed, to hold the window's Export PDF against.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { answer } from "./harness.mjs";

export const squeeze = (text) => text.replace(/\s+/g, " ");

// Every sheet's lines as pdftotext lays them out, blank lines left out.
export function sheetLines(pdf) {
  const sheets = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" })
    .split("\f")
    .map((sheet) => sheet.split("\n").filter((line) => line.trim() !== ""));
  if (sheets.length > 0 && sheets.at(-1).length === 0) sheets.pop();
  return sheets;
}

// The sheets after the cover that hold nothing but the running header and footer (numbered from 1).
export function headerAndFooterOnlySheets(pdf, running) {
  const sheets = execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" }).split("\f");
  return sheets
    .slice(1, -1)
    .map((text, index) => {
      let rest = squeeze(text)
        .toUpperCase()
        .replace(/PAGE \d+|CONFIDENTIAL/g, "");
      for (const piece of running) rest = rest.split(squeeze(piece).toUpperCase()).join("");
      return rest.trim() === "" ? index + 2 : null;
    })
    .filter((sheet) => sheet !== null);
}

// The export parameters of the document in the preview frame.
export const previewExportParams = (browser) =>
  browser.execute(() =>
    JSON.parse(
      document
        .querySelector("iframe[sandbox]")
        .contentDocument.getElementById("orvanta-export-params").textContent,
    ),
  );

// Prints the document the preview was handed, as it was composed, to `target` through the export
// command and the scripted save dialog, with the document's own export parameters.
export async function printComposed(program, browser, target) {
  const composed = await answer(browser, "get_report_preview_html", {});
  assert.match(composed, /^<!DOCTYPE html>/, "the composed document begins with its doctype");
  const params = await previewExportParams(browser);
  program.answerDialogs([target]);
  // The block holds exactly the command's other arguments.
  await answer(browser, "export_report_pdf", { htmlContent: composed, ...params });
}

// The window's PDF reads as the composed document prints: the same sheets, line for line.
export function assertPrintsAsComposed(exported, composed) {
  const got = sheetLines(exported);
  const expected = sheetLines(composed);
  assert.equal(
    got.length,
    expected.length,
    "sheets of the exported PDF against the composed print",
  );
  for (let sheet = 0; sheet < expected.length; ++sheet)
    assert.deepEqual(got[sheet], expected[sheet], `sheet ${sheet + 1}`);
}
