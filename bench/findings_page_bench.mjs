// The findings list in the real window with a scan of about 10,000 findings: the time from the click
// on the scan in the picker to the first rows painted, and the time from a key press in the search
// box to the next painted frame. Run under xvfb with the end-to-end build:
//   ORVANTA_E2E_BINARY=build/orvanta-report-e2e node bench/findings_page_bench.mjs FILE.nessus
// where FILE is made by `nessus-bench-generate FILE 120MiB --plugins 10000`.

import { benchOptions, names, programWithScan, summary } from "./support.mjs";

const { file, runs } = benchOptions("findings_page_bench.mjs", 5);
const { program, b } = await programWithScan(file);
try {
  const opens = [];
  for (let run = 0; run < runs; run++) {
    await b.$("button=Clients").click();
    await b.$("button=All Findings").click();
    // From the second run on a scan is chosen: "Change Scan" clears it and opens the picker.
    if (await b.$("button=Change Scan").isExisting()) await b.$("button=Change Scan").click();
    await (await b.$(`div=${names.client}`)).click();
    await (await b.$(`span=${names.engagement}`)).click();
    const scanEntry = await b.$(`div=${names.scan}`);
    await scanEntry.waitForExist();
    // Clicked inside the page, so that the time counts from the click to the frame that shows rows.
    const ms = await b.executeAsync((scanName, done) => {
      const entry = [...document.querySelectorAll("div")].find((d) => d.textContent === scanName);
      const start = performance.now();
      entry.click();
      const check = () => {
        if (document.querySelector("[data-finding-id]"))
          requestAnimationFrame(() => done(performance.now() - start));
        else requestAnimationFrame(check);
      };
      check();
    }, names.scan);
    opens.push(ms);
  }

  const keys = await b.executeAsync((done) => {
    const input = document.querySelector('input[aria-label="Search findings"]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const text = "ssl vulnerability";
    const times = [];
    let typed = "";
    const next = () => {
      if (typed.length === text.length) return done(times);
      typed = text.slice(0, typed.length + 1);
      const start = performance.now();
      setValue.call(input, typed);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      requestAnimationFrame(() => {
        times.push(performance.now() - start);
        setTimeout(next, 30);
      });
    };
    next();
  });

  console.log(`open the findings list (${runs} runs): ${summary(opens)}`);
  console.log(`search keystroke (${keys.length} keys): ${summary(keys)}`);
} finally {
  await program.stop();
}
