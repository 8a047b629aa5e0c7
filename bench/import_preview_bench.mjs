// The Nessus import dialog's preview in the real window with a scan file of about 10,000 findings.
// Each round times, in turn:
//   - the bare call: parse_nessus_file posted from the page until its answer arrives there (the back
//     end's work and the bridge's transfer), then JSON.parse of that answer on its own;
//   - the dialog: from the press of "Browse for .nessus File" (the file dialog answers at once) to
//     the first frame painted with the preview's counts, split at the arrival of the answer.
// Target: the counts painted within half a second of the bare call's answer at that size.
// Run under xvfb with the end-to-end build:
//   ORVANTA_E2E_BINARY=build/orvanta-report-e2e node bench/import_preview_bench.mjs FILE.nessus
// where FILE is made by `nessus-bench-generate FILE 120MiB --plugins 10000`.

import { benchOptions, names, programWithScan, summary } from "./support.mjs";

const { file, runs } = benchOptions("import_preview_bench.mjs", 5);
const { program, b } = await programWithScan(file, { scriptTimeout: 180_000 });
try {
  // The engagement page, reached as a user does: through the scan picker and the sidebar's context.
  await b.$("button=All Findings").click();
  await (await b.$(`div=${names.client}`)).click();
  await (await b.$(`span=${names.engagement}`)).click();
  await (await b.$(`div=${names.scan}`)).click();
  await b.$('[data-testid="current-context"]').$(`span=${names.engagement}`).click();
  await b.$("button=+ Import Nessus File").waitForExist({ timeout: 30_000 });

  const bare = [];
  const parse = [];
  const sizes = new Set();
  const dialog = [];
  const arrival = [];
  const chooser = [];
  const afterAnswer = [];
  for (let run = 0; run < runs; run++) {
    const call = await b.executeAsync((filePath, done) => {
      const id = 2_000_000 + Math.floor(Math.random() * 1_000_000);
      const start = performance.now();
      window.addEventListener("message", function listener(event) {
        if (event.source !== window || !event.data || event.data.orvantaReply !== id) return;
        window.removeEventListener("message", listener);
        const answered = performance.now();
        const text = event.data.ok;
        const parsed = JSON.parse(text);
        done({
          ms: answered - start,
          parseMs: performance.now() - answered,
          bytes: text.length,
          findings: parsed.findings.length,
        });
      });
      window.postMessage({ orvantaRequest: id, cmd: "parse_nessus_file", args: { filePath } }, "/");
    }, file);
    bare.push(call.ms);
    parse.push(call.parseMs);
    sizes.add(`${(call.bytes / 1e6).toFixed(1)} MB, ${call.findings} findings`);

    await b.$("button=+ Import Nessus File").click();
    await b.$("button=Browse for .nessus File").waitForExist();
    program.answerDialogs([file]);
    // Pressed inside the page, so that the time counts from the press to the painted counts.
    const shown = await b.executeAsync((findings, done) => {
      let answered = null;
      let request = null;
      let requested = null;
      const onReply = (event) => {
        const data = event.source === window ? event.data : null;
        if (data?.cmd === "parse_nessus_file") {
          request = data.orvantaRequest;
          requested = performance.now();
        } else if (request !== null && data?.orvantaReply === request)
          answered ??= performance.now();
      };
      // A capturing listener runs before the page's own, which goes on to read the answer.
      window.addEventListener("message", onReply, true);
      const button = [...document.querySelectorAll("button")].find(
        (element) => element.textContent === "Browse for .nessus File",
      );
      const start = performance.now();
      button.click();
      const check = () => {
        const figure = [...document.querySelectorAll('[role="dialog"] div')].find(
          (element) => element.textContent === "Unique Findings",
        );
        if (figure?.previousElementSibling?.textContent === String(findings))
          requestAnimationFrame(() => {
            window.removeEventListener("message", onReply, true);
            const end = performance.now();
            done({
              ms: end - start,
              requested: requested - start,
              answered: answered - requested,
              after: end - answered,
            });
          });
        else requestAnimationFrame(check);
      };
      check();
    }, call.findings);
    dialog.push(shown.ms);
    arrival.push(shown.answered);
    chooser.push(shown.requested);
    afterAnswer.push(shown.after);
    await b.$("button=Cancel").click();
    await b.$('[role="dialog"]').waitForExist({ reverse: true });
  }

  console.log(`answer: ${[...sizes].join("; ")}`);
  console.log(`bare call, request to answer (${runs} runs): ${summary(bare, { each: true })}`);
  console.log(`JSON.parse of the answer: ${summary(parse, { each: true })}`);
  console.log(`dialog, Browse to counts painted: ${summary(dialog, { each: true })}`);
  console.log(`  of which Browse to request: ${summary(chooser, { each: true })}`);
  console.log(`  of which request to answer: ${summary(arrival, { each: true })}`);
  console.log(`  of which answer to counts: ${summary(afterAnswer, { each: true })}`);
  const over = dialog.map((ms, run) => ms - bare[run]);
  console.log(`dialog over the bare call of its round: ${summary(over, { each: true })}`);
} finally {
  await program.stop();
}
