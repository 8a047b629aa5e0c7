// Generate Report in the real window with a scan of about 1,000 findings: the time from the press on
// "Generate & Preview Report" to the preview's first frame that shows the document (the back end's
// validation and report data, the composing in the page, the history file, the hand-over and the
// preview's own read and render). Run under xvfb with the end-to-end build:
//   ORVANTA_E2E_BINARY=build/orvanta-report-e2e node bench/report_preview_bench.mjs FILE.nessus
// where FILE is made by `nessus-bench-generate FILE 10MiB --plugins 1000`.

import { existsSync } from "node:fs";
import { startProgram } from "../tests/e2e/harness.mjs";
import {
  answer,
  firstUnlock,
  importedScan,
  waitForText,
} from "../tests/e2e/findingsSupport.mjs";

const file = process.argv[2];
const runs = Number(process.env.ORVANTA_BENCH_RUNS ?? 5);
if (!file || !existsSync(file))
  throw new Error("usage: report_preview_bench.mjs FILE.nessus");

const names = {
  client: "Bench Client",
  engagement: "Bench Engagement",
  scan: "Bench Scan",
};
const program = await startProgram();
const b = program.browser;
try {
  await firstUnlock(b);
  const { scanId } = await importedScan(b, file, names);
  const count = JSON.parse(await answer(b, "get_findings", { scanId })).length;
  console.log(`findings in the scan: ${count}`);

  await b.$("button=Generate Report").click();
  await (await b.$(`div=${names.client}`)).click();
  await (await b.$(`span=${names.engagement}`)).click();
  await (await b.$(`div=${names.scan}`)).click();
  await waitForText(b, "Vulnerability Assessment Report");

  const times = [];
  for (let run = 0; run < runs; run++) {
    await b
      .$("button=Generate & Preview Report")
      .waitForExist({ timeout: 30_000 });
    // Pressed inside the page, so that the time counts from the press to the painted document.
    const ms = await b.executeAsync((done) => {
      const button = [...document.querySelectorAll("button")].find(
        (each) => each.textContent === "Generate & Preview Report",
      );
      const start = performance.now();
      button.click();
      const check = () => {
        const body =
          document.querySelector("iframe[sandbox]")?.contentDocument?.body;
        if (body && body.innerText.length > 0)
          requestAnimationFrame(() => done(performance.now() - start));
        else setTimeout(check, 5);
      };
      check();
    });
    times.push(ms);
    await b.$("button=← Back").click();
  }
  const sorted = [...times].sort((x, y) => x - y);
  console.log(
    `generate to preview (${runs} runs): median ${sorted[Math.floor(runs / 2)].toFixed(0)} ms, ` +
      `worst ${sorted.at(-1).toFixed(0)} ms; runs ${times.map((t) => t.toFixed(0)).join(" / ")} ms`,
  );
} finally {
  await program.stop();
}
