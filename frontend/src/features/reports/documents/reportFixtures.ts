// Report data for the document tests and the benchmarks: one small scan and one engagement of two
// scans, with a hostile plugin text and hostile names; and generated data of any size, for a scan's
// reports, a scan comparison and an engagement dashboard.

import type {
  EngagementReportData,
  EngagementSummary,
  ReportData,
  ReportFinding,
  ReportFindingHost,
  ReportHost,
  ReportScanInfo,
  ScanComparison,
  ScanComparisonItem,
} from "../../../lib/records";
import type { ReportOptions } from "./reportFrame";

export const hostileText = '</script><img src=x onerror="alert(1)"><b>bold</b>';

export function makeFinding(overrides: Partial<ReportFinding> & { id: string }): ReportFinding {
  return {
    pluginId: "10001",
    pluginName: "Plugin",
    originalTitle: null,
    consultantTitle: null,
    originalDescription: null,
    consultantDescription: null,
    originalSolution: null,
    consultantSolution: null,
    originalSeverity: 2,
    consultantSeverity: null,
    cvssScore: null,
    cvssVector: null,
    cveReferences: null,
    pluginOutput: null,
    isReviewed: false,
    createdAt: "2026-01-10T09:00:00Z",
    ...overrides,
  };
}

export function makeLink(overrides: Partial<ReportFindingHost> = {}): ReportFindingHost {
  return {
    ipAddress: "10.0.0.2",
    hostname: null,
    fqdn: null,
    port: "443",
    protocol: "tcp",
    serviceName: "www",
    ...overrides,
  };
}

export function makeHost(overrides: Partial<ReportHost> = {}): ReportHost {
  return {
    ipAddress: "10.0.0.2",
    hostname: null,
    fqdn: null,
    operatingSystem: null,
    macAddress: null,
    netbiosName: null,
    ...overrides,
  };
}

export function makeScan(overrides: Partial<ReportScanInfo> = {}): ReportScanInfo {
  return {
    scanId: "scan-1",
    scanName: "March scan",
    hostCount: 3,
    findingCount: 4,
    scanCreatedAt: "2026-03-05T10:00:00Z",
    engagementName: "Q1 External",
    engagementType: "Penetration Test",
    referenceNumber: "REF-7",
    startDate: "2026-03-01",
    endDate: "2026-03-14",
    consultantName: "Dana Field",
    reviewerName: null,
    clientName: "Acme & Sons",
    clientShortName: null,
    clientContactName: null,
    clientContactEmail: null,
    clientIndustry: null,
    dismissedCount: 1,
    ...overrides,
  };
}

// Four findings in the back end's order (effective severity descending): a critical one with a
// consultant override and a hostile plugin output, a high one on two hosts and three ports, a
// medium one without any text or link, and an informational one.
export function singleScanData(): ReportData {
  return {
    scan: makeScan(),
    findings: [
      makeFinding({
        id: "f-crit",
        pluginId: "20001",
        pluginName: "Remote code execution",
        originalTitle: "Original RCE title",
        consultantTitle: "Remote code execution in <web> service",
        originalSeverity: 3,
        consultantSeverity: 4,
        cvssScore: 9.8,
        cveReferences: "CVE-2026-0001",
        originalDescription: hostileText,
        pluginOutput: hostileText,
        originalSolution: "Upgrade the service.",
      }),
      makeFinding({
        id: "f-high",
        pluginId: "20002",
        originalTitle: "Weak TLS",
        originalSeverity: 3,
        cvssScore: 7.5,
        consultantSolution: "Disable TLS 1.0.",
      }),
      makeFinding({ id: "f-med", pluginId: null, pluginName: null, originalSeverity: 2 }),
      makeFinding({
        id: "f-info",
        pluginId: "20004",
        originalTitle: "Service detection",
        originalSeverity: 0,
      }),
    ],
    findingHosts: {
      "f-crit": [makeLink({ ipAddress: "10.0.0.10", port: "8080" })],
      "f-high": [
        makeLink({ ipAddress: "10.0.0.2", port: "443" }),
        makeLink({ ipAddress: "10.0.0.2", port: "80" }),
        makeLink({ ipAddress: "10.0.0.2", port: "8443", protocol: null, serviceName: null }),
        makeLink({ ipAddress: "10.0.0.10", port: "0" }),
      ],
      "f-info": [makeLink({ ipAddress: "10.0.0.10", port: "22", serviceName: "ssh" })],
    },
    hosts: [
      makeHost({ ipAddress: "10.0.0.10", hostname: "web", fqdn: "web.acme.test" }),
      makeHost({
        ipAddress: "10.0.0.2",
        operatingSystem: "Linux",
        macAddress: "00:11:22:33:44:55",
      }),
      makeHost({ ipAddress: "10.0.0.9" }),
    ],
  };
}

export function engagementData(): EngagementReportData {
  const single = singleScanData();
  return {
    ...single,
    scan: makeScan({ scanName: "All Scans (2)", engagementName: hostileText, dismissedCount: 0 }),
    multiScan: true,
    scanNames: [
      { id: "scan-1", name: "January" },
      { id: "scan-2", name: "March" },
    ],
  };
}

export function reportOptions(overrides: Partial<ReportOptions> = {}): ReportOptions {
  return {
    firmName: "Northwind Security",
    primaryColor: "#1d4ed8",
    firmLogo: null,
    clientLogo: null,
    executiveSummary: null,
    includeInfo: true,
    includeExecSummary: true,
    includeRefNumber: true,
    includeFirmDetails: true,
    includeAssessmentType: true,
    includeAssessmentPeriod: true,
    includeFirmLogo: true,
    includeClientLogo: true,
    watermarkText: null,
    ...overrides,
  };
}

// The lengths of a generated document's texts, in characters: a title (a finding's, or the names of
// the scans) and a finding's description, which grows by up to 399 characters from one finding to
// the next; its solution is a third of that length.
export interface GeneratedTexts {
  titleLength?: number;
  textLength?: number;
}

const generatedWords = "remote attackers may exploit this weakness to gain access to the service ";
const generatedText = (length: number) =>
  generatedWords.repeat(Math.ceil(length / generatedWords.length)).slice(0, length);
// A title of `length` characters beginning with `lead`, or `fallback` where no length is asked for.
const generatedTitle = (lead: string, length: number | undefined, fallback: string) =>
  length === undefined ? fallback : (lead + " " + generatedText(length)).slice(0, length);

// A large report: plugin texts of real length and six links a finding, spread over the hosts (the
// composition benchmark, the documents that the print benchmark prints and the print tests' sweeps).
export function largeReportData(
  findingCount: number,
  hostCount: number,
  texts: GeneratedTexts = {},
): ReportData {
  const textLength = texts.textLength ?? 600;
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
      originalTitle: generatedTitle(
        `Finding ${i}`,
        texts.titleLength,
        `Finding number ${i} <with> markup & quotes "here"`,
      ),
      originalSeverity: 4 - Math.floor((i * 5) / findingCount),
      cvssScore: i % 7 === 0 ? null : (i % 100) / 10,
      cveReferences: `CVE-2025-${1000 + i}, CVE-2024-${2000 + i}`,
      originalDescription: generatedText(textLength + (i % 400)),
      originalSolution: generatedText(Math.round(textLength / 3)),
      pluginOutput: generatedText(800),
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

// The comparison of two generated scans: `itemCount` findings shared out over the new, persistent
// and remediated lists, the remediated one taking what is left over.
export function largeScanComparison(
  itemCount: number,
  hostCount: number,
  texts: GeneratedTexts = {},
): ScanComparison {
  const items = Array.from({ length: itemCount }, (_, i): ScanComparisonItem => ({
    pluginId: String(10000 + i),
    title: generatedTitle(`Finding ${i}`, texts.titleLength, `Finding number ${i}`),
    severity: 4 - (i % 5),
    hostCount: 1 + (i % hostCount),
    findingId: `finding-${i}`,
    scanId: "scan-2",
  }));
  const third = Math.floor(itemCount / 3);
  return {
    newScanName: generatedTitle("March scan", texts.titleLength, "March scan"),
    prevScanName: generatedTitle("February scan", texts.titleLength, "February scan"),
    new: items.slice(0, third),
    persistent: items.slice(third, 2 * third),
    remediated: items.slice(2 * third),
  };
}

// An engagement's summary of `findingCount` findings on `hostCount` hosts over two scans, with the
// scans' names of the title length.
export function largeEngagementSummary(
  findingCount: number,
  hostCount: number,
  texts: GeneratedTexts = {},
): EngagementSummary {
  const share = (count: number) => {
    const fifth = Math.floor(count / 5);
    return { "4": fifth, "3": fifth, "2": fifth, "1": fifth, "0": count - 4 * fifth };
  };
  const scan = (name: string, count: number) => ({
    id: name,
    name: generatedTitle(name, texts.titleLength, name),
    createdAt: "2026-03-01T10:00:00+00:00",
    totalFindings: count,
    severityCounts: share(count),
  });
  const reviewed = Math.floor(findingCount / 2);
  return {
    totalFindings: findingCount,
    totalHosts: hostCount,
    severityCounts: share(findingCount),
    reviewedCount: reviewed,
    unreviewedCount: findingCount - reviewed,
    dismissedCount: Math.floor(findingCount / 10),
    scanCount: 2,
    mostRecentScan: scan("March scan", findingCount),
    previousScan: scan("February scan", Math.floor(findingCount / 2)),
  };
}
