// Writes report documents composed by the page over a large generated scan, one HTML file a template,
// for the print benchmark (build/bench/pdf-bench-export --html FILE):
//   cd frontend && node scripts/write-report-documents.mjs --findings 5000 --hosts 1000 --out /tmp/docs5k \
//     [--as-sent] [TEMPLATE ...]
// Without templates it writes every one. The page's own modules are loaded through Vite. With
// --as-sent each file holds what the report window's Export PDF sends instead: the document shown as
// the preview shows it, parsed, and read back as the window reads it.

import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { JSDOM } from "jsdom";
import { createServer } from "vite";

const { values, positionals } = parseArgs({
  options: {
    findings: { type: "string", default: "5000" },
    hosts: { type: "string", default: "1000" },
    out: { type: "string" },
    "as-sent": { type: "boolean", default: false },
  },
  allowPositionals: true,
});
const findings = Number(values.findings);
const hosts = Number(values.hosts);
if (
  !values.out ||
  !Number.isInteger(findings) ||
  findings < 1 ||
  !Number.isInteger(hosts) ||
  hosts < 1
) {
  console.error(
    "usage: node scripts/write-report-documents.mjs --findings N --hosts N --out DIR [--as-sent] [TEMPLATE ...]",
  );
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
  const { largeReportData, reportOptions } = await server.ssrLoadModule(
    `${documents}/reportFixtures.ts`,
  );
  const { documentMarkup, withPreviewOverrides, withReportPolicy } = await server.ssrLoadModule(
    "/src/features/reports/components/previewDocument.ts",
  );
  // The markup the window sends for a composed document: the frame's document read back.
  const asSent = (html) =>
    documentMarkup(new JSDOM(withPreviewOverrides(withReportPolicy(html))).window.document);
  const unknown = positionals.filter((name) => !reportTemplateTypes.includes(name));
  if (unknown.length > 0) {
    console.error(
      `unknown template: ${unknown.join(", ")}; known: ${reportTemplateTypes.join(", ")}`,
    );
    process.exitCode = 2;
  } else {
    const data = largeReportData(findings, hosts);
    mkdirSync(values.out, { recursive: true });
    for (const type of positionals.length > 0 ? positionals : reportTemplateTypes) {
      const path = join(values.out, `${type}.html`);
      const composed = composeReport(type, data, reportOptions({}));
      const html = values["as-sent"] ? asSent(composed) : composed;
      writeFileSync(path, html);
      console.log(`${path}: ${(Buffer.byteLength(html) / 1e6).toFixed(1)} MB`);
    }
  }
} finally {
  await server.close();
}
