// Generate Report in the real window: the time from the press on "Generate & Preview Report" to the
// preview's first frame that shows the report (its first sheet), and to the frame that shows the whole
// document (the preview no longer busy); between them the rest comes in while the window draws. Each
// run also gives the longest time the window went without a frame, and where the time went: each of
// the page's calls from its request to its answer, and the page's own work between the report data's
// answer and the next call (the composing). Run under xvfb with the end-to-end build:
//   ORVANTA_E2E_BINARY=build/orvanta-report-e2e node bench/report_preview_bench.mjs FILE.nessus
// where FILE is made by `nessus-bench-generate FILE 10MiB --plugins 1000` (about 1,000 findings) or
// `nessus-bench-generate FILE 60MiB --plugins 5000` (about 5,000).

import { readdirSync, readFileSync } from "node:fs";
import {
  benchOptions,
  openReportGenerator,
  programWithScan,
  summary,
} from "./support.mjs";

// The resident memory of the web processes this run started (the program's, its descendants), in
// MiB: now and at its highest.
function webProcessMemory() {
  const status = new Map();
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      status.set(pid, readFileSync(`/proc/${pid}/status`, "utf8"));
    } catch {
      // ended meanwhile
    }
  }
  const parent = (text) => /^PPid:\s+(\d+)/m.exec(text)?.[1];
  const ours = (pid) => {
    for (let at = pid; at && at !== "0"; at = parent(status.get(at) ?? ""))
      if (at === String(process.pid)) return true;
    return false;
  };
  const kib = (text, name) =>
    Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
  let now = 0;
  let highest = 0;
  for (const [pid, text] of status)
    if (/^Name:\s+WebKitWebProces/m.test(text) && ours(pid)) {
      now += kib(text, "VmRSS") / 1024;
      highest += kib(text, "VmHWM") / 1024;
    }
  return { now, highest };
}
const mib = ({ now, highest }) =>
  `${now.toFixed(0)} MiB (at most ${highest.toFixed(0)} MiB)`;

const { file, runs } = benchOptions("report_preview_bench.mjs", 5);
// A 5,000-finding report on a busy machine took over a minute before the preview came in parts.
const { program, b } = await programWithScan(file, { scriptTimeout: 600_000 });
try {
  await openReportGenerator(b);

  const firsts = [];
  const wholes = [];
  const gaps = [];
  for (let run = 0; run < runs; run++) {
    await b
      .$("button=Generate & Preview Report")
      .waitForExist({ timeout: 30_000 });
    const memoryBefore = webProcessMemory();
    // Pressed inside the page, so that the times count from the press to the painted frames.
    const measured = await b.executeAsync((done) => {
      const start = performance.now();
      const at = () => performance.now() - start;
      // The page's calls: requests are posted to the window, answers come back as messages.
      const calls = new Map();
      const post = window.postMessage;
      window.postMessage = function (message, ...rest) {
        if (message && typeof message.orvantaRequest === "number")
          calls.set(message.orvantaRequest, { cmd: message.cmd, asked: at() });
        return post.call(this, message, ...rest);
      };
      const onReply = (event) => {
        const call = calls.get(event.data?.orvantaReply);
        if (call && call.answered === undefined) call.answered = at();
      };
      window.addEventListener("message", onReply);
      // The longest stretch without a frame, from the press on.
      let lastFrame = start;
      let longestGap = 0;
      let watching = true;
      let longestEnd = 0;
      const frame = (now) => {
        if (now - lastFrame > longestGap) {
          longestGap = now - lastFrame;
          longestEnd = now - start;
        }
        lastFrame = now;
        if (watching) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);

      let first = null;
      const preview = () => document.querySelector("iframe[sandbox]");
      const finish = (whole) => {
        watching = false;
        window.postMessage = post;
        window.removeEventListener("message", onReply);
        done({
          first,
          whole,
          longestGap,
          longestEnd,
          calls: [...calls.values()],
        });
      };
      const check = () => {
        const frameElement = preview();
        const doc = frameElement?.contentDocument;
        if (first === null && doc?.body && doc.body.innerText.length > 0) {
          requestAnimationFrame(() => {
            first = at();
            check();
          });
          return;
        }
        if (
          first !== null &&
          frameElement.getAttribute("aria-busy") !== "true" &&
          doc.readyState === "complete"
        ) {
          requestAnimationFrame(() => finish(at()));
          return;
        }
        setTimeout(check, 5);
      };
      [...document.querySelectorAll("button")]
        .find((each) => each.textContent === "Generate & Preview Report")
        .click();
      check();
    });
    firsts.push(measured.first);
    wholes.push(measured.whole);
    gaps.push(measured.longestGap);
    const calls = measured.calls
      .filter((call) => call.cmd !== "log_frontend_event")
      .map((call) => {
        const took =
          call.answered === undefined
            ? "no answer"
            : `${(call.answered - call.asked).toFixed(0)} ms`;
        return `${call.cmd} at ${call.asked.toFixed(0)} ms, ${took}`;
      });
    const data = measured.calls.find(
      (call) =>
        call.cmd.endsWith("report_data") && !call.cmd.startsWith("validate"),
    );
    const next = measured.calls.find(
      (call) =>
        data &&
        call !== data &&
        call.asked >= data.answered &&
        !call.cmd.startsWith("plugin:"),
    );
    const composing =
      data && next
        ? `; the page's work after the report data: ${(next.asked - data.answered).toFixed(0)} ms`
        : "";
    console.log(
      `run ${run + 1}: first sheet ${measured.first.toFixed(0)} ms, whole document ` +
        `${measured.whole.toFixed(0)} ms, longest without a frame ${measured.longestGap.toFixed(0)} ms (until ${measured.longestEnd.toFixed(0)} ms)${composing}`,
    );
    console.log(`  calls: ${calls.join("; ")}`);
    console.log(
      `  web process memory: before ${mib(memoryBefore)}, whole document shown ${mib(webProcessMemory())}`,
    );
    await b.$("button=← Back").click();
  }
  console.log(
    `generate to the first sheet (${runs} runs): ${summary(firsts, { each: true })}`,
  );
  console.log(
    `generate to the whole document (${runs} runs): ${summary(wholes, { each: true })}`,
  );
  console.log(
    `longest without a frame (${runs} runs): ${summary(gaps, { each: true })}`,
  );
} finally {
  await program.stop();
}
