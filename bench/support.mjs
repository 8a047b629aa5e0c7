// What the real-window benchmarks share: the scan file named on the command line, the program started
// with a first unlock and that file imported, the report generator opened on it, and a summary of the
// figures of a list.

import { existsSync } from "node:fs";
import { startProgram } from "../tests/e2e/harness.mjs";
import { answer, firstUnlock, importedScan, waitForText } from "../tests/e2e/findingsSupport.mjs";

export const names = {
  client: "Bench Client",
  engagement: "Bench Engagement",
  scan: "Bench Scan",
};

// The scan file (the first argument) and the number of runs (ORVANTA_BENCH_RUNS, else `defaultRuns`).
export function benchOptions(script, defaultRuns) {
  const file = process.argv[2];
  if (!file || !existsSync(file)) throw new Error(`usage: ${script} FILE.nessus`);
  return { file, runs: Number(process.env.ORVANTA_BENCH_RUNS ?? defaultRuns) };
}

// Starts the program, unlocks it for the first time and imports `file` as `names.scan`; the program is
// stopped again if any of that fails. `scriptTimeout` lengthens the harness's script timeout first, for
// an import that may outlast it on a busy machine.
export async function programWithScan(file, { scriptTimeout } = {}) {
  const program = await startProgram();
  const b = program.browser;
  try {
    if (scriptTimeout) await b.setTimeout({ script: scriptTimeout });
    await firstUnlock(b);
    const { scanId } = await importedScan(b, file, names);
    const count = JSON.parse(await answer(b, "get_findings", { scanId })).length;
    console.log(`findings in the scan: ${count}`);
    return { program, b, scanId };
  } catch (error) {
    await program.stop();
    throw error;
  }
}

// Generate Report with the imported scan chosen, once its template form shows.
export async function openReportGenerator(b) {
  await b.$("button=Generate Report").click();
  await (await b.$(`div=${names.client}`)).click();
  await (await b.$(`span=${names.engagement}`)).click();
  await (await b.$(`div=${names.scan}`)).click();
  await waitForText(b, "Vulnerability Assessment Report");
}

// Median and worst of a list of milliseconds, and (with `each`) every figure in order.
export function summary(list, { each = false } = {}) {
  const sorted = [...list].sort((x, y) => x - y);
  const median = sorted[Math.floor(sorted.length / 2)];
  const text = `median ${median.toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms`;
  return each ? `${text} (${list.map((t) => t.toFixed(0)).join(" / ")})` : text;
}
