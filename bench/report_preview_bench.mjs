// Generate Report in the real window with a scan of about 1,000 findings: the time from the press on
// "Generate & Preview Report" to the preview's first frame that shows the document (the back end's
// validation and report data, the composing in the page, the history file, the hand-over and the
// preview's own read and render). Run under xvfb with the end-to-end build:
//   ORVANTA_E2E_BINARY=build/orvanta-report-e2e node bench/report_preview_bench.mjs FILE.nessus
// where FILE is made by `nessus-bench-generate FILE 10MiB --plugins 1000`.

import { benchOptions, openReportGenerator, programWithScan, summary } from "./support.mjs";

const { file, runs } = benchOptions("report_preview_bench.mjs", 5);
const { program, b } = await programWithScan(file);
try {
  await openReportGenerator(b);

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
  console.log(`generate to preview (${runs} runs): ${summary(times, { each: true })}`);
} finally {
  await program.stop();
}
