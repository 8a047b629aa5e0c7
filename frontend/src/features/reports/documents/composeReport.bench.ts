// @vitest-environment node
// Composing a large report in the page: 1,000 findings with plugin texts of real length, six links
// each over 200 hosts, through every template. Target: under 1 s for the heaviest.
//   cd frontend && npx vitest bench --run src/features/reports/documents/composeReport.bench.ts

import { bench, describe } from "vitest";
import type { ReportData } from "../../../lib/records";
import { makeFinding, makeHost, makeLink, makeScan, reportOptions } from "./reportFixtures";
import { composeReport, reportTemplateTypes } from "./templates";

function largeReport(findingCount: number, hostCount: number): ReportData {
  const words = "remote attackers may exploit this weakness to gain access to the service ";
  const text = (length: number) => words.repeat(Math.ceil(length / words.length)).slice(0, length);
  const hosts = Array.from({ length: hostCount }, (_, i) =>
    makeHost({
      ipAddress: `10.1.${Math.floor(i / 250)}.${i % 250}`,
      hostname: `host-${i}`,
      fqdn: `host-${i}.corp.test`,
      operatingSystem: "Linux Kernel 5.10",
      macAddress: "00:11:22:33:44:55",
    }),
  );
  const findings = Array.from({ length: findingCount }, (_, i) =>
    makeFinding({
      id: `finding-${i}`,
      pluginId: String(10000 + i),
      pluginName: `Plugin ${i}`,
      originalTitle: `Finding number ${i} <with> markup & quotes "here"`,
      originalSeverity: 4 - Math.floor((i * 5) / findingCount),
      cvssScore: i % 7 === 0 ? null : (i % 100) / 10,
      cveReferences: `CVE-2025-${1000 + i}, CVE-2024-${2000 + i}`,
      originalDescription: text(600 + (i % 400)),
      originalSolution: text(200),
      pluginOutput: text(800),
      createdAt: new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toISOString(),
    }),
  );
  const findingHosts = Object.fromEntries(
    findings.map((finding, i) => [
      finding.id,
      Array.from({ length: 6 }, (_, k) => {
        const host = hosts[(i * 7 + k * 31) % hostCount];
        return makeLink({
          ipAddress: host.ipAddress,
          port: String([22, 80, 443, 8080, 3389, 0][k]),
        });
      }),
    ]),
  );
  return {
    scan: makeScan({ hostCount, findingCount }),
    findings,
    findingHosts,
    hosts,
  };
}

const data = largeReport(1000, 200);
const options = reportOptions({ watermarkText: "Draft" });

describe("composeReport, 1,000 findings", () => {
  for (const type of reportTemplateTypes)
    bench(type, () => {
      composeReport(type, data, options);
    });
});
