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

// ---------------------------------------------------------------------------------------------------
// Every field filled: for the print sweeps of long words and of scripts

// The text of one field of one record: `field` names the field, `index` the record.
export type FieldText = (field: string, index: number) => string;

// The letters of a long word: no vowel and no space, so no word of the report's fixed texts or of a
// print's running texts is found inside one, and nothing in it is a place where a line may break.
const wordLetters = "bcdfhjmnrstvwxyz0123456789";
const fieldCodes = new Map<string, string>();

// One word of `length` characters a field and record, none found inside another: "zq", the field's
// code, the record's number and "k", then letters up to the length, drawn by a generator seeded by the
// word's start, so that no stretch of one word is likely to be found in another.
export function longWord(length: number): FieldText {
  return (field, index) => {
    let code = fieldCodes.get(field);
    if (code === undefined) {
      const n = fieldCodes.size;
      code = wordLetters[n % 16] + wordLetters[Math.floor(n / 16) % 16];
      fieldCodes.set(field, code);
    }
    const lead = `zq${code}${index}k`;
    let seed = [...lead].reduce((hash, c) => Math.imul(hash, 31) + c.charCodeAt(0), 7) >>> 0;
    let filler = "";
    while (filler.length < length - lead.length) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      filler += wordLetters[(seed >>> 16) % wordLetters.length];
    }
    return (lead + filler).slice(0, Math.max(length, lead.length));
  };
}

// Names and sentences in one script, as a client's or a scan's may be written.
export const scriptSamples: Record<string, string> = {
  chinese: "北京客户数据中心服务器",
  japanese: "東京本社のサーバーとネットワーク",
  korean: "서울 본사 서버 네트워크",
  thai: "บริษัทตัวอย่างจำกัด",
  devanagari: "उदाहरण कंपनी सर्वर",
  arabic: "شركة المثال للخوادم",
  hebrew: "חברה לדוגמה שרתים",
};

export const scriptText =
  (script: string): FieldText =>
  (_field, index) =>
    `${scriptSamples[script]} ${index}`;

function everyFieldScan(text: FieldText, hostCount: number, findingCount: number): ReportScanInfo {
  return makeScan({
    scanName: text("scanName", 0),
    hostCount,
    findingCount,
    engagementName: text("engagementName", 0),
    engagementType: text("engagementType", 0),
    referenceNumber: text("referenceNumber", 0),
    consultantName: text("consultantName", 0),
    reviewerName: text("reviewerName", 0),
    clientName: text("clientName", 0),
    clientShortName: text("clientShortName", 0),
    clientContactName: text("clientContactName", 0),
    clientContactEmail: text("clientContactEmail", 0),
    clientIndustry: text("clientIndustry", 0),
  });
}

// A report whose every text field holds `text`: the scan's and the client's, each host's, each
// finding's and each link's (its port aside, which a scan gives as a number).
export function everyFieldReportData(
  findingCount: number,
  hostCount: number,
  text: FieldText,
): ReportData {
  const data = largeReportData(findingCount, hostCount, { textLength: 0 });
  const hosts = data.hosts.map((host, i) => ({
    ...host,
    ipAddress: text("ipAddress", i),
    hostname: text("hostname", i),
    fqdn: text("fqdn", i),
    operatingSystem: text("operatingSystem", i),
    macAddress: text("macAddress", i),
    netbiosName: text("netbiosName", i),
  }));
  const findings = data.findings.map((finding, i) => ({
    ...finding,
    pluginId: text("pluginId", i),
    pluginName: text("pluginName", i),
    originalTitle: text("title", i),
    originalDescription: text("description", i),
    originalSolution: text("solution", i),
    cvssVector: text("cvssVector", i),
    cveReferences: text("cveReferences", i),
    pluginOutput: text("pluginOutput", i),
  }));
  const hostIndex = new Map(data.hosts.map((host, i) => [host.ipAddress, i]));
  const findingHosts = Object.fromEntries(
    Object.entries(data.findingHosts).map(([id, links]) => [
      id,
      links.map((link) => {
        const i = hostIndex.get(link.ipAddress ?? "") ?? 0;
        return {
          ...link,
          ipAddress: hosts[i].ipAddress,
          hostname: hosts[i].hostname,
          fqdn: hosts[i].fqdn,
          protocol: text("protocol", i),
          serviceName: text("serviceName", i),
        };
      }),
    ]),
  );
  return {
    scan: everyFieldScan(text, hostCount, findingCount),
    findings,
    findingHosts,
    hosts,
  };
}

export function everyFieldOptions(text: FieldText): ReportOptions {
  return reportOptions({ firmName: text("firmName", 0), executiveSummary: text("summary", 0) });
}

// The engagement page's names (engagement, client, firm) for the dashboard and the comparison.
export function everyFieldNames(text: FieldText): [string, string, string] {
  return [text("engagementName", 0), text("clientName", 0), text("firmName", 0)];
}

export function everyFieldComparison(itemCount: number, text: FieldText): ScanComparison {
  const comparison = largeScanComparison(itemCount, 3);
  const filled = (items: ScanComparisonItem[]) =>
    items.map((item) => ({
      ...item,
      title: text("title", Number(item.pluginId) - 10000),
      pluginId: text("pluginId", Number(item.pluginId) - 10000),
    }));
  return {
    newScanName: text("newScanName", 0),
    prevScanName: text("prevScanName", 0),
    new: filled(comparison.new),
    persistent: filled(comparison.persistent),
    remediated: filled(comparison.remediated),
  };
}

export function everyFieldSummary(
  findingCount: number,
  hostCount: number,
  text: FieldText,
): EngagementSummary {
  const summary = largeEngagementSummary(findingCount, hostCount);
  return {
    ...summary,
    mostRecentScan: summary.mostRecentScan && {
      ...summary.mostRecentScan,
      name: text("newScanName", 0),
    },
    previousScan: summary.previousScan && {
      ...summary.previousScan,
      name: text("prevScanName", 0),
    },
  };
}
