// Writes documents composed by the page over generated or stored data, one HTML file each, for the
// print benchmark (build/bench/pdf-bench-export --html FILE) and the print tests:
//   cd frontend && node scripts/write-report-documents.mjs --findings 5000 --hosts 1000 --out /tmp/docs5k \
//     [--as-sent] [TEMPLATE ...]
//   cd frontend && node scripts/write-report-documents.mjs --plan PLAN.json --out DIR [--as-sent]
// Without templates the first form writes every report template over one scan. A plan is a JSON list
// of documents, each {"name", "document", "findings", "hosts", "titleLength"?, "textLength"?,
// "wordLength"?, "script"?} written to DIR/NAME.html: "document" is a template type,
// "engagement_dashboard" or "scan_comparison", and the data is generated at that size
// (reportFixtures.ts). With "wordLength" every text field holds one word of that length, with "script"
// a text in that script (chinese, japanese, korean, thai, devanagari, arabic, hebrew); either way
// DIR/NAME.words.json lists the words the document prints, each once: the long words, or the script's
// text, and DIR/NAME.running.json the print's running texts ({"title", "client", "firm"}) in the same
// words. An entry {"name", "document", "data"} is composed over the back end's answer in the file
// "data" instead (get_report_data's for a template, get_engagement_summary's for the dashboard,
// get_scan_comparison's for the comparison), and DIR/NAME.tokens.json counts the short words it
// prints: each text's words of no more than `longestWholeWord` characters (a word that never breaks
// inside a column at least as wide), cut after a hyphen, a slash or a dash (where a line may break
// between words), in capitals, the pieces of printable ASCII. The page's own modules are loaded through
// Vite. With --as-sent each file holds what the report window's Export PDF sends instead: the document
// shown as the preview shows it, parsed, and read back as the window reads it.

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { JSDOM } from "jsdom";
import { createServer } from "vite";

const { values, positionals } = parseArgs({
  options: {
    findings: { type: "string", default: "5000" },
    hosts: { type: "string", default: "1000" },
    plan: { type: "string" },
    out: { type: "string" },
    "as-sent": { type: "boolean", default: false },
  },
  allowPositionals: true,
});
const usage =
  "usage: node scripts/write-report-documents.mjs --findings N --hosts N --out DIR [--as-sent] [TEMPLATE ...]\n" +
  "       node scripts/write-report-documents.mjs --plan PLAN.json --out DIR [--as-sent]";
const count = (value) => Number.isInteger(value) && value >= 1;
const length = (value) => value === undefined || (Number.isInteger(value) && value >= 0);

// The plan's entries, or the templates asked for at one size.
function readPlan() {
  if (values.plan !== undefined) return JSON.parse(readFileSync(values.plan, "utf8"));
  const findings = Number(values.findings);
  const hosts = Number(values.hosts);
  return (positionals.length > 0 ? positionals : [null]).map((type) => ({
    name: type,
    document: type,
    findings,
    hosts,
  }));
}

let plan;
try {
  plan = readPlan();
} catch (error) {
  console.error(`${values.plan}: ${error.message}`);
  process.exit(2);
}
const wellFormed = (entry) =>
  typeof entry === "object" &&
  entry !== null &&
  (entry.name === null || (typeof entry.name === "string" && /^[\w.-]+$/.test(entry.name))) &&
  (entry.document === null || typeof entry.document === "string") &&
  (typeof entry.data === "string" || sized(entry));
const sized = (entry) =>
  count(entry.findings) &&
  count(entry.hosts) &&
  length(entry.titleLength) &&
  length(entry.textLength) &&
  length(entry.wordLength) &&
  (entry.script === undefined || typeof entry.script === "string");
if (!values.out || !Array.isArray(plan) || !plan.every(wellFormed)) {
  console.error(usage);
  process.exit(2);
}

const root = resolve(fileURLToPath(import.meta.url), "../..");
const server = await createServer({
  root,
  configFile: false,
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true, hmr: false },
});
try {
  const documents = "/src/features/reports/documents";
  const { composeReport, reportTemplateTypes } = await server.ssrLoadModule(
    `${documents}/templates.ts`,
  );
  const { composeEngagementDashboard } = await server.ssrLoadModule(
    `${documents}/engagementDashboard.ts`,
  );
  const { composeScanComparisonReport } = await server.ssrLoadModule(
    `${documents}/scanComparisonReport.ts`,
  );
  const fixtures = await server.ssrLoadModule(`${documents}/reportFixtures.ts`);
  const { longestWholeWord } = await server.ssrLoadModule("/src/lib/html.ts");
  const { documentMarkup, withPreviewOverrides, withReportPolicy } = await server.ssrLoadModule(
    "/src/features/reports/components/previewDocument.ts",
  );
  // The markup the window sends for a composed document: the frame's document read back.
  const asSent = (html) =>
    documentMarkup(new JSDOM(withPreviewOverrides(withReportPolicy(html))).window.document);
  // The engagement page's documents, with the names of the generated scan.
  const names = ["Q1 External", "Acme & Sons", "Northwind Security", null, null];
  const standalone = {
    engagement_dashboard: (entry, texts) =>
      composeEngagementDashboard(
        fixtures.largeEngagementSummary(entry.findings, entry.hosts, texts),
        ...names,
      ),
    scan_comparison: (entry, texts) =>
      composeScanComparisonReport(
        fixtures.largeScanComparison(entry.findings, entry.hosts, texts),
        ...names,
      ),
  };
  // The same documents over data whose every text field is filled by `text`.
  const filled = {
    engagement_dashboard: (entry, text) =>
      composeEngagementDashboard(
        fixtures.everyFieldSummary(entry.findings, entry.hosts, text),
        ...fixtures.everyFieldNames(text),
        null,
        null,
      ),
    scan_comparison: (entry, text) =>
      composeScanComparisonReport(
        fixtures.everyFieldComparison(entry.findings, text),
        ...fixtures.everyFieldNames(text),
        null,
        null,
      ),
  };
  const composeFilled = (entry, text) =>
    Object.hasOwn(filled, entry.document)
      ? filled[entry.document](entry, text)
      : composeReport(
          entry.document,
          fixtures.everyFieldReportData(entry.findings, entry.hosts, text),
          fixtures.everyFieldOptions(text),
        );
  // The documents over the back end's answers, with the names the engagement's page passes.
  const composeStored = (entry) => {
    const data = JSON.parse(readFileSync(entry.data, "utf8"));
    return Object.hasOwn(standalone, entry.document)
      ? (entry.document === "engagement_dashboard"
          ? composeEngagementDashboard
          : composeScanComparisonReport)(data, ...names)
      : composeReport(entry.document, data, fixtures.reportOptions({}));
  };
  // The texts a document prints: its body's, the screen-only parts, the hidden sources of the
  // running texts and the scripts' data aside. Each element's text is a text of its own (a cell, a
  // block, a badge) but for the phrasing elements that go on in the words around them.
  const printedTexts = (html) => {
    const { window } = new JSDOM(html);
    const { body } = window.document;
    for (const hidden of body.querySelectorAll('script, style, .no-print, [style*="string-set"]'))
      hidden.remove();
    // A long word's break opportunities split its text; the word is read whole.
    for (const opportunity of body.querySelectorAll("wbr")) opportunity.remove();
    for (const element of body.querySelectorAll(
      ":not(strong, em, b, i, a, code, small, sub, sup)",
    )) {
      element.before(" ");
      element.after(" ");
    }
    body.normalize();
    return [body.textContent];
  };
  // The long words a document prints, each once.
  const printedWords = (html) => [
    ...new Set(printedTexts(html).flatMap((text) => text.match(longWords) ?? [])),
  ];
  const longWords = /zq[0-9a-z]{2}\d+k[0-9a-z]*/g;
  // How often a document prints each of its short words.
  const shortWords = (html) => {
    const counts = {};
    const short = (word) => Array.from(word).length <= longestWholeWord;
    for (const text of printedTexts(html))
      for (const word of text.split(/\s+/).filter(short))
        for (const piece of word.split(/(?<=[-/\u2013\u2014])/))
          if (/^[\x21-\x7e]+$/.test(piece)) {
            const capitals = piece.toUpperCase();
            counts[capitals] = (counts[capitals] ?? 0) + 1;
          }
    return counts;
  };
  const knownScripts = Object.keys(fixtures.scriptSamples);
  const known = [...reportTemplateTypes, ...Object.keys(standalone)];
  // Every template where the first form names none.
  const entries = plan.flatMap((entry) =>
    entry.document === null
      ? reportTemplateTypes.map((type) => ({ ...entry, name: type, document: type }))
      : [entry],
  );
  const unknown = entries.filter((entry) => !known.includes(entry.document));
  const unknownScript = entries.find(
    (entry) => entry.script !== undefined && !knownScripts.includes(entry.script),
  );
  if (unknownScript !== undefined) {
    console.error(`unknown script: ${unknownScript.script}; known: ${knownScripts.join(", ")}`);
    process.exitCode = 2;
  } else if (unknown.length > 0) {
    console.error(
      `unknown document: ${unknown.map((entry) => entry.document).join(", ")}; known: ${known.join(", ")}`,
    );
    process.exitCode = 2;
  } else {
    mkdirSync(values.out, { recursive: true });
    for (const entry of entries) {
      const texts = { titleLength: entry.titleLength, textLength: entry.textLength };
      const fieldText =
        entry.wordLength !== undefined
          ? fixtures.longWord(entry.wordLength)
          : entry.script !== undefined
            ? fixtures.scriptText(entry.script)
            : null;
      const composed =
        entry.data !== undefined
          ? composeStored(entry)
          : fieldText !== null
            ? composeFilled(entry, fieldText)
            : Object.hasOwn(standalone, entry.document)
              ? standalone[entry.document](entry, texts)
              : composeReport(
                  entry.document,
                  fixtures.largeReportData(entry.findings, entry.hosts, texts),
                  fixtures.reportOptions({}),
                );
      const html = values["as-sent"] ? asSent(composed) : composed;
      const path = join(values.out, `${entry.name}.html`);
      writeFileSync(path, html);
      if (entry.data !== undefined)
        writeFileSync(
          join(values.out, `${entry.name}.tokens.json`),
          JSON.stringify(shortWords(composed)),
        );
      if (fieldText !== null) {
        const words =
          entry.wordLength !== undefined
            ? printedWords(composed)
            : [fixtures.scriptSamples[entry.script]];
        writeFileSync(join(values.out, `${entry.name}.words.json`), JSON.stringify(words));
        // Records past the data's, so that no text of the document's own is one of them.
        const running = {
          title: fieldText("runningTitle", 900),
          client: fieldText("runningClient", 901),
          firm: fieldText("runningFirm", 902),
        };
        writeFileSync(join(values.out, `${entry.name}.running.json`), JSON.stringify(running));
      }
      console.log(`${path}: ${(Buffer.byteLength(html) / 1e6).toFixed(1)} MB`);
    }
  }
} finally {
  await server.close();
}
