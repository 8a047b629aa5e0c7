// Export PDF in the real window with a scan of thousands of findings: Generate Report with the default
// (detailed) template, then Export PDF from the preview, timed from the press to the export's answer
// (the button back and the log's "Report PDF exported"), with the parts the back end printed it in and
// the sheets of the PDF. Run under xvfb with the end-to-end build:
//   ORVANTA_E2E_BINARY=build/orvanta-report-e2e node bench/report_export_bench.mjs FILE.nessus
// where FILE is made by `nessus-bench-generate FILE 60MiB --plugins 5000`.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { waitFor } from "../tests/e2e/harness.mjs";
import {
  benchOptions,
  openReportGenerator,
  programWithScan,
} from "./support.mjs";

const { file, runs } = benchOptions("report_export_bench.mjs", 1);
const out = mkdtempSync(join(tmpdir(), "orvanta-export-bench-"));
const { program, b } = await programWithScan(file);
try {
  await openReportGenerator(b);
  await b.$("button=Generate & Preview Report").click();
  const exportButton = await b.$("button=Export PDF");
  await exportButton.waitForExist({ timeout: 120_000 });

  // Pressed once the preview shows the whole document, so that the time is the export's own.
  await b.$("iframe[sandbox]").waitForExist({ timeout: 120_000 });
  await waitFor(
    b,
    () =>
      b.execute(
        () =>
          document.querySelector("iframe[sandbox]").contentDocument
            ?.readyState === "complete",
      ),
    "the preview's document loaded",
    120_000,
  );
  const markup = await b.execute(() => {
    const doc = document.querySelector("iframe[sandbox]").contentDocument;
    const started = performance.now();
    const text = doc.documentElement.outerHTML;
    return {
      ms: performance.now() - started,
      bytes: new TextEncoder().encode(text).length,
    };
  });
  console.log(
    `the preview's document: ${(markup.bytes / 1e6).toFixed(1)} MB, read back in ${markup.ms.toFixed(0)} ms`,
  );
  for (let run = 0; run < runs; run++) {
    const pdf = join(out, `report-${run + 1}.pdf`);
    const exported = () =>
      program
        .log()
        .split("\n")
        .filter((line) => line.includes("Report PDF exported"));
    const before = exported().length;
    program.answerDialogs([pdf]);
    const started = Date.now();
    await exportButton.click();
    await b.$("button=Exporting...").waitForExist({ timeout: 10_000 });
    await b.$("button=Export PDF").waitForExist({ timeout: 150_000 });
    const seconds = (Date.now() - started) / 1000;
    // A failed export says why in the log, after its start.
    const sinceStart = () => {
      const lines = program.log().split("\n");
      const start = lines.findLastIndex((l) =>
        l.includes("Starting report PDF export"),
      );
      return lines.slice(Math.max(start, 0)).join("\n");
    };
    await waitFor(
      null,
      () => exported().length > before,
      () =>
        `the log line of the export; the log since its start:\n${sinceStart()}`,
      10_000,
    );
    const line = exported().at(-1);
    const parts = /parts=(\d+)/.exec(line)?.[1];
    const inBackEnd = /duration_ms=(\d+)/.exec(line)?.[1];
    const sheets = /Pages:\s+(\d+)/.exec(
      execFileSync("pdfinfo", [pdf], { encoding: "utf8" }),
    )?.[1];
    console.log(
      `run ${run + 1}: press to answer ${seconds.toFixed(1)} s (the command ${(inBackEnd / 1000).toFixed(1)} s), ` +
        `${parts} parts, ${sheets} sheets`,
    );
  }
} finally {
  await program.stop();
  rmSync(out, { recursive: true, force: true });
}
