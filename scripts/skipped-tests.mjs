// Prints one line that names how many tests the run skipped, and why, or nothing when none was:
//
//   node scripts/skipped-tests.mjs CTEST_JUNIT E2E_SKIPS VITEST_JSON
//
// CTEST_JUNIT is ctest's --output-junit file (a skipped GoogleTest test says why in its output, on
// the line after "Skipped"), E2E_SKIPS the lines of tests/e2e/skipReporter.mjs and VITEST_JSON
// vitest's JSON report. A missing file counts as no skips. Skips of the same reason are counted
// together across the suites.

import { existsSync, readFileSync } from "node:fs";

const [junitPath, e2ePath, vitestPath] = process.argv.slice(2);
const read = (path) => (path && existsSync(path) ? readFileSync(path, "utf8") : "");

const unescapeXml = (text) =>
  text.replace(/&(lt|gt|quot|apos|amp|#\d+|#x[0-9a-f]+);/gi, (_, entity) => {
    const named = { lt: "<", gt: ">", quot: '"', apos: "'", amp: "&" }[entity.toLowerCase()];
    if (named) return named;
    return String.fromCodePoint(
      entity[1].toLowerCase() === "x" ? parseInt(entity.slice(2), 16) : Number(entity.slice(1)),
    );
  });

function cppReasons(xml) {
  const reasons = [];
  for (const [, body] of xml.matchAll(/<testcase\b[^>]*>([\s\S]*?)<\/testcase>/g)) {
    if (!/<skipped\b/.test(body)) continue;
    const output = unescapeXml(/<system-out>([\s\S]*?)<\/system-out>/.exec(body)?.[1] ?? "");
    reasons.push(/: Skipped\r?\n(.*)/.exec(output)?.[1].trim() ?? "");
  }
  return reasons;
}

const e2eReasons = (lines) =>
  lines
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line).reason.trim());

function vitestReasons(text) {
  if (!text) return [];
  const report = JSON.parse(text);
  const count = (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
  return Array(count).fill("marked skip or todo in their files");
}

const suites = [
  ["end-to-end", e2eReasons(read(e2ePath))],
  ["C++", cppReasons(read(junitPath))],
  ["front-end unit", vitestReasons(read(vitestPath))],
];

// reason -> count per suite, in the order the reasons first came up
const byReason = new Map();
for (const [suite, reasons] of suites)
  for (const reason of reasons) {
    const key = reason || "no reason given";
    if (!byReason.has(key)) byReason.set(key, new Map());
    const counts = byReason.get(key);
    counts.set(suite, (counts.get(suite) ?? 0) + 1);
  }
if (byReason.size === 0) process.exit(0);

const list = (words) =>
  words.length < 2 ? words.join("") : `${words.slice(0, -1).join(", ")} and ${words.at(-1)}`;
const totals = suites
  .map(([suite]) => [suite, [...byReason.values()].reduce((n, c) => n + (c.get(suite) ?? 0), 0)])
  .filter(([, n]) => n > 0);
const all = totals.reduce((n, [, count]) => n + count, 0);
const head = `Skipped ${list(totals.map(([suite, n]) => `${n} ${suite}`))} test${all === 1 ? "" : "s"}`;
const why =
  byReason.size === 1
    ? [...byReason.keys()][0]
    : [...byReason]
        .map(([reason, counts]) => `${reason} (${[...counts].map(([s, n]) => `${n} ${s}`).join(", ")})`)
        .join("; ");
console.log(`${head}: ${why}`);
