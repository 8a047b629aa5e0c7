// The Triage screen in the real window with a scan of about 10,000 findings, each figure timed inside
// the page from the user's action to the first frame painted after the page shows its outcome:
//   - opening the screen: the first time from the scan picker (the rows fetched and parsed), then from
//     the sidebar with the scan already chosen;
//   - a status change in a row, until the select shows the stored value and its tab counts it (two
//     seconds apart, so that each starts once the rows fetched again after the last have come);
//   - a key press in the search box, a click on a status tab and "Clear Filters";
//   - bulk triage of every row: "Select all shown", then one status applied with "Apply", until the
//     bar is gone and the status's tab counts every row.
// Run under xvfb with the end-to-end build:
//   ORVANTA_E2E_BINARY=build/orvanta-report-e2e node bench/triage_page_bench.mjs FILE.nessus
// where FILE is made by `nessus-bench-generate FILE 120MiB --plugins 10000`.

import assert from "node:assert/strict";
import { sleep } from "../tests/e2e/harness.mjs";
import { answer } from "../tests/e2e/findingsSupport.mjs";
import { benchOptions, names, programWithScan, summary } from "./support.mjs";

const { file, runs } = benchOptions("triage_page_bench.mjs", 5);
const bulkRuns = Number(process.env.ORVANTA_BENCH_BULK_RUNS ?? 3);
const tabLabels = {
  open: "Open",
  investigating: "Investigating",
  resolved: "Resolved",
};

// The import of the scan may outlast the harness's script timeout on a busy machine.
const { program, b, scanId } = await programWithScan(file, { scriptTimeout: 110_000 });

// Starts a measurement in the page (`start` calls `done` with its figure, which the page keeps) and
// reads the figure back once it is there, so that no request has to wait through the whole step:
// before the list drew only the rows in view, some steps took minutes, longer than a WebDriver
// request may take.
async function measure(start, ...args) {
  await b.execute(
    `window.benchFigure = null;
     (${start})(...arguments, (figure) => { window.benchFigure = figure; });`,
    ...args,
  );
  for (;;) {
    await sleep(100);
    // A read made while the page is busy waits for it; one that waited too long is made again.
    const figure = await b.execute(() => window.benchFigure).catch((error) => {
      if (!/timed out/i.test(String(error))) throw error;
      return null;
    });
    if (figure !== null) return figure;
  }
}

// Clicks the first element of `target.selector` whose text begins (or, with `end`, ends) with
// `target.text`, in the page, so that the time counts from the click itself, and answers the
// milliseconds to the first frame painted once `selector` matches an element holding `text`.
const clickUntil = (target, selector, text = "") =>
  measure(
    (targetSelector, targetText, atEnd, readySelector, readyText, done) => {
      const element = [...document.querySelectorAll(targetSelector)].find((e) => {
        const own = e.textContent.trim();
        return atEnd ? own.endsWith(targetText) : own.startsWith(targetText);
      });
      if (!element) return done(-1);
      const start = performance.now();
      element.click();
      const check = () => {
        const ready = [...document.querySelectorAll(readySelector)].some((e) =>
          e.textContent.includes(readyText),
        );
        if (ready) requestAnimationFrame(() => done(performance.now() - start));
        else requestAnimationFrame(check);
      };
      check();
    },
    target.selector,
    target.text ?? "",
    target.end ?? false,
    selector,
    text,
  );

// The count a status tab shows, "Open (12)" → 12.
const tabCount = (label) =>
  b.execute((tab) => {
    const button = [...document.querySelectorAll('[role="tab"]')].find((e) =>
      e.textContent.startsWith(`${tab} (`),
    );
    return button ? Number(/\((\d+)\)/.exec(button.textContent)[1]) : null;
  }, label);

try {
  const stored = async () => JSON.parse(await answer(b, "get_triage_findings", { scanId }));
  const row = '[data-testid="triage-row"]';

  // The first open, through the picker, fetches the rows; later opens show them from the cache.
  await b.$("button=Triage").click();
  await (await b.$(`div=${names.client}`)).click();
  await (await b.$(`span=${names.engagement}`)).click();
  await (await b.$(`div=${names.scan}`)).waitForExist();
  // The picker's entry is the innermost element with the scan's name.
  const firstOpen = await clickUntil({ selector: "div:not(:has(div))", text: names.scan }, row);
  const reopens = [];
  for (let run = 0; run < runs; run++) {
    await sleep(1000);
    await b.$("button=Clients").click();
    await b.$(row).waitForExist({ reverse: true });
    reopens.push(await clickUntil({ selector: "nav button", text: "Triage", end: true }, row));
  }
  console.log(`open from the picker (first, rows fetched): ${firstOpen.toFixed(0)} ms`);
  console.log(`open from the sidebar (${runs} runs): ${summary(reopens, { each: true })}`);
  await sleep(1000);

  // Status changes of the first row: each waits for the save, the refetch and the frame.
  const statusChanges = [];
  const cycle = ["open", "investigating", "resolved"];
  for (let run = 0; run < runs; run++) {
    const status = cycle[run % cycle.length];
    const before = await tabCount(tabLabels[status]);
    const ms = await measure(
      (value, label, expected, done) => {
        const select = document.querySelector('select[aria-label^="Status of "]');
        const tabHolds = () =>
          [...document.querySelectorAll('[role="tab"]')].some(
            (e) => e.textContent === `${label} (${expected})`,
          );
        const start = performance.now();
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        const check = () => {
          if (select.isConnected && select.value === value && tabHolds())
            requestAnimationFrame(() => done(performance.now() - start));
          else requestAnimationFrame(check);
        };
        check();
      },
      status,
      tabLabels[status],
      before + 1,
    );
    statusChanges.push(ms);
    // The rows are fetched again after each change; the next change comes once they have.
    await sleep(2000);
  }
  console.log(`status change (${runs} changes): ${summary(statusChanges, { each: true })}`);

  // Key presses in the search box: from the input event to the next painted frame.
  const keys = await measure((done) => {
    const input = document.querySelector('input[aria-label="Search findings"]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const text = "synthetic check 42";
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
  console.log(`search keystroke (${keys.length} keys): ${summary(keys, { each: true })}`);

  // Tab clicks, with the search set, then without; and Clear Filters from a search that matches
  // nothing back to every row.
  const tabs = [];
  for (const label of ["Open", "Investigating", "Untriaged", "All"])
    tabs.push(await clickUntil({ selector: '[role="tab"]', text: `${label} (` }, '[role="tab"]'));
  const clears = [];
  for (let run = 0; run < runs; run++) {
    await b.execute(() => {
      const input = document.querySelector('input[aria-label="Search findings"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(
        input,
        "no such finding",
      );
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await b.$("button=Clear Filters").waitForExist();
    clears.push(await clickUntil({ selector: "button", text: "Clear Filters" }, row));
    for (const label of ["Open", "All"])
      tabs.push(await clickUntil({ selector: '[role="tab"]', text: `${label} (` }, '[role="tab"]'));
  }
  console.log(`status tab click (${tabs.length} clicks): ${summary(tabs, { each: true })}`);
  console.log(`Clear Filters (${runs} runs): ${summary(clears, { each: true })}`);

  // Bulk triage of every row: select all shown, choose a status, Apply.
  const selects = [];
  const applies = [];
  const bulkStatuses = ["investigating", "resolved", "open"];
  for (let run = 0; run < bulkRuns; run++) {
    const status = bulkStatuses[run % bulkStatuses.length];
    const all = await tabCount("All");
    selects.push(
      await clickUntil(
        { selector: 'input[aria-label="Select all shown"]' },
        '[data-testid="bulk-bar"]',
        `${all} selected`,
      ),
    );
    await b.$('select[aria-label="Bulk status"]').selectByAttribute("value", status);
    const ms = await measure(
      (label, expected, done) => {
        const apply = [...document.querySelectorAll('[data-testid="bulk-bar"] button')].find(
          (e) => e.textContent === "Apply",
        );
        const start = performance.now();
        apply.click();
        const check = () => {
          const done_ =
            !document.querySelector('[data-testid="bulk-bar"]') &&
            [...document.querySelectorAll('[role="tab"]')].some(
              (e) => e.textContent === `${label} (${expected})`,
            );
          if (done_) requestAnimationFrame(() => done(performance.now() - start));
          else requestAnimationFrame(check);
        };
        check();
      },
      tabLabels[status],
      all,
    );
    applies.push(ms);
    const rows = await stored();
    assert.ok(
      rows.every((r) => r.isDismissed || r.triageStatus === status),
      `every row stored as ${status}`,
    );
    await sleep(1000);
  }
  console.log(`bulk: select all shown (${bulkRuns} runs): ${summary(selects, { each: true })}`);
  console.log(`bulk: apply one status to all (${bulkRuns} runs): ${summary(applies, { each: true })}`);
  console.log(`bulk: both (${bulkRuns} runs): ${summary(selects.map((s, i) => s + applies[i]), { each: true })}`);
} finally {
  await program.stop();
}
