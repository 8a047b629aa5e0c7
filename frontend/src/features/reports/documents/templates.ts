// The ten report templates. The template type alone selects and shapes the document; a saved
// template's section list is shown in the library but takes no part here.

import type { ReportFinding, ReportFindingHost, ReportHost } from "../../../lib/records";
import {
  affectedHostsText,
  cssColour,
  cvssBadge,
  displayTitle,
  effectiveSeverity,
  escapeHtml,
  escapeHtmlAttribute,
  findingSolution,
  formatReportDate,
  hostChips,
  includedFindings,
  isEngagementData,
  linksOf,
  monoFont,
  nonEmpty,
  partStart,
  plural,
  reportSeverityAccent,
  reportSeverityBadge,
  reportSeverityBorder,
  reportSeverityFill,
  reportSeverityLabel,
  reportSeverityText,
  scanNamesOf,
  severitiesDescending,
  wrapReportDocument,
  type AnyReportData,
  type ReportOptions,
} from "./reportFrame";
import {
  composeCoverPage,
  composeExecutiveSummary,
  composeFindingCard,
  greyLine,
  layoutReportBody,
  sectionHeading,
  severityCounts,
} from "./reportParts";

interface TemplateTitles {
  cover: string;
  document: string;
}

// Cover, Executive Summary over the template's own list, then its sections, wrapped into the
// finished document under "{engagement} — {document title}".
function composeTemplateDocument(
  data: AnyReportData,
  options: ReportOptions,
  titles: TemplateTitles,
  list: readonly ReportFinding[],
  sections: string,
): string {
  const body = layoutReportBody(
    composeCoverPage(data.scan, options, titles.cover, scanNamesOf(data)),
    composeExecutiveSummary(data.scan, list, options, data.hosts?.length),
    sections,
  );
  return wrapReportDocument({
    title: `${data.scan.engagementName} — ${titles.document}`,
    primaryColor: options.primaryColor,
    body,
    firmName: options.firmName,
    clientName: data.scan.clientName,
    clientLogo: options.clientLogo,
    includeFirmDetails: options.includeFirmDetails,
    includeClientLogo: options.includeClientLogo,
    watermarkText: options.watermarkText,
  });
}

// ---------------------------------------------------------------------------------------------------
// Tables and their cells

interface Column {
  label: string;
  style?: string;
}

function reportTable(columns: readonly Column[], rows: readonly string[]): string {
  const head = columns
    .map(
      (column) => (column.style ? `<th style="${column.style}">` : "<th>") + column.label + "</th>",
    )
    .join("");
  return (
    `<table class="report-table"><thead><tr>${head}</tr></thead>` +
    `<tbody>${rows.join("")}</tbody></table>`
  );
}

const row = (cells: readonly string[], style = "") =>
  (style ? `<tr style="${style}">` : "<tr>") + cells.join("") + "</tr>";

const positionCell = (position: number) =>
  `<td style="font-size:12px;color:#9ca3af;width:32px">${position}</td>`;
const severityCell = (finding: ReportFinding, wide: boolean) =>
  (wide ? '<td style="width:120px">' : "<td>") +
  reportSeverityBadge(effectiveSeverity(finding)) +
  "</td>";
const titleCell = (finding: ReportFinding) =>
  `<td style="font-weight:500;color:#111827">${escapeHtml(displayTitle(finding))}</td>`;
const cvssCell = (finding: ReportFinding) => `<td>${cvssBadge(finding.cvssScore)}</td>`;
const hostsCell = (links: readonly ReportFindingHost[]) => {
  const text = affectedHostsText(links);
  return (
    `<td style="font-family:${monoFont};font-size:11px;color:#6b7280">` +
    (text === "" ? "—" : escapeHtml(text)) +
    "</td>"
  );
};
const pluginCell = (finding: ReportFinding) =>
  `<td style="font-family:${monoFont};font-size:11px;color:#9ca3af">` +
  (nonEmpty(finding.pluginId) ? escapeHtml(finding.pluginId) : "—") +
  "</td>";

const emptyMessage = (text: string) =>
  `<p style="color:#6b7280;font-size:13px">${escapeHtml(text)}</p>`;

function infoBox(sentence: string): string {
  return (
    '<div class="keep-with-next" style="background:#f8fafc;border:1px solid #e5e7eb;border-left:4px solid #d1d5db;' +
    'border-radius:6px;padding:10px 14px;font-size:12px;color:#6b7280;margin-bottom:16px">' +
    `ℹ ${escapeHtml(sentence)}</div>`
  );
}

// Host blocks, each after the first on a sheet of its own (the stylesheet's break before a host block
// that follows another), where a large print may begin a part. A break of its own between them was
// pushed onto the next sheet by the space below a block that ended low on its sheet, and the sheet it
// then began held nothing.
function pagedBlocks(blocks: readonly string[]): string {
  return blocks.join("");
}

const hostBlockOpening = (index: number, gap: number) =>
  `<div class="host-block"${partStart(index > 0)} style="margin-bottom:${gap}px">`;

function byEffectiveSeverity(list: readonly ReportFinding[]): ReportFinding[] {
  // Array.prototype.sort is stable, so equal severities keep the report data's order.
  return [...list].sort((a, b) => effectiveSeverity(b) - effectiveSeverity(a));
}

// The columns "Severity", "Title", "CVSS", "Affected Hosts", "Plugin ID" of the flat lists.
function findingListTable(data: AnyReportData, list: readonly ReportFinding[]): string {
  return reportTable(
    [
      { label: "Severity" },
      { label: "Title" },
      { label: "CVSS" },
      { label: "Affected Hosts" },
      { label: "Plugin ID" },
    ],
    list.map((finding) =>
      row([
        severityCell(finding, false),
        titleCell(finding),
        cvssCell(finding),
        hostsCell(linksOf(data, finding)),
        pluginCell(finding),
      ]),
    ),
  );
}

// ---------------------------------------------------------------------------------------------------
// The finding-list templates

const titles = {
  vulnerabilityAssessment: {
    cover: "Vulnerability Assessment Report",
    document: "Vulnerability Assessment Report",
  },
  executive: { cover: "Executive Report", document: "Executive Report" },
  vulnerabilitiesTable: { cover: "Vulnerabilities Table", document: "Vulnerabilities Table" },
  remediation: { cover: "Remediation Report", document: "Remediation Report" },
  findingsByHost: { cover: "Findings by Host", document: "Findings by Host" },
  hostSummary: { cover: "Host Summary Table", document: "Host Summary" },
  openPorts: { cover: "Open Ports Report", document: "Open Ports Report" },
  actionable: { cover: "Actionable Findings", document: "Actionable Findings" },
  highestCvss: { cover: "Highest CVSS Score Report", document: "Highest CVSS Report" },
  vulnerabilityAge: { cover: "Vulnerability Age Report", document: "Vulnerability Age Report" },
} satisfies Record<string, TemplateTitles>;

const orDash = (value: string | null) => (value === null ? "—" : escapeHtml(value));

function hostInventory(hosts: readonly ReportHost[]): string {
  if (hosts.length === 0) return "";
  return (
    sectionHeading("Appendix A — Host Inventory") +
    greyLine(`${hosts.length} host${plural(hosts.length)} discovered during the assessment.`) +
    reportTable(
      [
        { label: "IP Address" },
        { label: "Hostname" },
        { label: "FQDN" },
        { label: "Operating System" },
        { label: "MAC Address" },
      ],
      hosts.map((host) =>
        row([
          `<td style="font-family:${monoFont};font-weight:600">${orDash(host.ipAddress)}</td>`,
          `<td>${orDash(host.hostname)}</td>`,
          `<td>${orDash(host.fqdn)}</td>`,
          `<td>${orDash(host.operatingSystem)}</td>`,
          `<td style="font-family:${monoFont};font-size:11px;color:#9ca3af">${orDash(host.macAddress)}</td>`,
        ]),
      ),
    )
  );
}

export function composeVulnerabilityAssessmentReport(
  data: AnyReportData,
  options: ReportOptions,
): string {
  const list = includedFindings(data, options);
  const summary = reportTable(
    [
      { label: "#" },
      { label: "Severity" },
      { label: "Finding" },
      { label: "CVSS" },
      { label: "Affected Systems" },
    ],
    list.map((finding, index) =>
      row([
        positionCell(index + 1),
        severityCell(finding, true),
        titleCell(finding),
        cvssCell(finding),
        hostsCell(linksOf(data, finding)),
      ]),
    ),
  );
  const cards =
    list.length === 0
      ? emptyMessage("No findings to display.")
      : list
          .map((finding, index) => composeFindingCard(finding, index, linksOf(data, finding)))
          .join("");
  const sections =
    sectionHeading("Findings Summary") +
    summary +
    sectionHeading("Detailed Findings", 48) +
    cards +
    hostInventory(data.hosts ?? []);
  return composeTemplateDocument(data, options, titles.vulnerabilityAssessment, list, sections);
}

export function composeExecutiveReport(data: AnyReportData, options: ReportOptions): string {
  const list = includedFindings(data, options);
  const sections =
    sectionHeading("Findings Summary") +
    reportTable(
      [{ label: "#" }, { label: "Severity" }, { label: "Finding" }],
      list.map((finding, index) =>
        row([positionCell(index + 1), severityCell(finding, true), titleCell(finding)]),
      ),
    );
  return composeTemplateDocument(data, options, titles.executive, list, sections);
}

export function composeVulnerabilitiesTable(data: AnyReportData, options: ReportOptions): string {
  const list = includedFindings(data, options);
  const sections =
    sectionHeading("All Vulnerabilities") +
    greyLine(`${list.length} finding${plural(list.length)} — sorted by severity`) +
    findingListTable(data, list);
  return composeTemplateDocument(data, options, titles.vulnerabilitiesTable, list, sections);
}

export function composeActionableFindings(data: AnyReportData, options: ReportOptions): string {
  const list = byEffectiveSeverity(data.findings.filter((f) => effectiveSeverity(f) >= 2));
  const excluded = data.findings.length - list.length;
  const sections =
    sectionHeading("Actionable Findings (Medium and Above)") +
    greyLine(`${list.length} finding${plural(list.length)} requiring remediation`) +
    (excluded > 0
      ? infoBox(
          `${excluded} low/informational finding${plural(excluded)} excluded. ` +
            "Use the Vulnerabilities Table template to view all findings.",
        )
      : "") +
    findingListTable(data, list);
  return composeTemplateDocument(data, options, titles.actionable, list, sections);
}

// Scored findings first, higher scores ahead; unscored ones after them by effective severity.
function compareByCvss(a: ReportFinding, b: ReportFinding): number {
  const scoreA = a.cvssScore;
  const scoreB = b.cvssScore;
  if (scoreA !== null && scoreB !== null) return scoreB - scoreA;
  if (scoreA !== null) return -1;
  if (scoreB !== null) return 1;
  return effectiveSeverity(b) - effectiveSeverity(a);
}

export function composeHighestCvssReport(data: AnyReportData, options: ReportOptions): string {
  const list = [...includedFindings(data, options)].sort(compareByCvss);
  const primary = escapeHtmlAttribute(cssColour(options.primaryColor));
  const rows = list.map((finding, index) => {
    const marked = index < 3 && finding.cvssScore !== null;
    const rankColour = marked ? primary : "#9ca3af";
    return row(
      [
        `<td style="text-align:center;font-size:13px;font-weight:700;color:${rankColour}">${index + 1}</td>`,
        cvssCell(finding),
        titleCell(finding),
        severityCell(finding, false),
        hostsCell(linksOf(data, finding)),
      ],
      marked ? `border-left:3px solid ${primary}` : "",
    );
  });
  const sections =
    sectionHeading("Findings by CVSS Score") +
    greyLine(`${list.length} finding${plural(list.length)} — sorted by CVSS score descending`) +
    reportTable(
      [
        { label: "#", style: "text-align:center;width:40px" },
        { label: "CVSS", style: "width:80px" },
        { label: "Title" },
        { label: "Severity" },
        { label: "Affected Hosts" },
      ],
      rows,
    );
  return composeTemplateDocument(data, options, titles.highestCvss, list, sections);
}

const dayLength = 86_400_000;

// Whole days since the finding was created, or null when its creation time cannot be read.
export function daysPresent(createdAt: string | null | undefined, now: number): number | null {
  if (!nonEmpty(createdAt)) return null;
  const created = Date.parse(createdAt);
  if (Number.isNaN(created)) return null;
  return Math.max(0, Math.floor((now - created) / dayLength));
}

function daysBadge(days: number | null): string {
  const pill =
    "display:inline-block;border-radius:20px;padding:2px 10px;font-size:11px;font-weight:700;";
  if (days === null) return `<span style="${pill}background:#f1f5f9;color:#64748b">Unknown</span>`;
  const [background, text] =
    days > 180
      ? ["#fee2e2", "#b91c1c"]
      : days > 90
        ? ["#ffedd5", "#c2410c"]
        : days > 30
          ? ["#fef9c3", "#a16207"]
          : ["#dcfce7", "#15803d"];
  return `<span style="${pill}background:${background};color:${text}">${days}d</span>`;
}

export function composeVulnerabilityAgeReport(
  data: AnyReportData,
  options: ReportOptions,
  now: number = Date.now(),
): string {
  const list = byEffectiveSeverity(includedFindings(data, options));
  const engagement = isEngagementData(data);
  const n = list.length;
  const countLine = engagement
    ? `${n} finding${plural(n)} across ${scanNamesOf(data)?.length ?? 0} scans — first seen dates ` +
      "reflect the earliest scan import date per finding"
    : `${n} finding${plural(n)} — first seen dates reflect each finding's import date`;
  const note = engagement
    ? "First Seen dates reflect the earliest scan import date for each finding across all scans in " +
      "this engagement. Duplicate findings (same plugin ID) are merged and use the earliest date."
    : "First Seen dates reflect the scan import date for each finding.";
  const rows = list.map((finding) =>
    row([
      severityCell(finding, false),
      titleCell(finding),
      '<td style="color:#6b7280">' +
        (nonEmpty(finding.createdAt)
          ? escapeHtml(formatReportDate(finding.createdAt))
          : "Unknown") +
        "</td>",
      `<td>${daysBadge(daysPresent(finding.createdAt, now))}</td>`,
      hostsCell(linksOf(data, finding)),
    ]),
  );
  const sections =
    sectionHeading("Vulnerability Age Report") +
    greyLine(countLine) +
    infoBox(note) +
    reportTable(
      [
        { label: "Severity" },
        { label: "Title" },
        { label: "First Seen" },
        { label: "Days Present" },
        { label: "Affected Hosts" },
      ],
      rows,
    );
  return composeTemplateDocument(data, options, titles.vulnerabilityAge, list, sections);
}

// ---------------------------------------------------------------------------------------------------
// The grouped templates

// The severity groups follow one another down the sheets; a large print may begin a part with any
// group or card but the first of the report or of its group.
export function composeRemediationReport(data: AnyReportData, options: ReportOptions): string {
  const list = includedFindings(data, options);
  const groups = severitiesDescending
    .map((severity) => ({
      severity,
      members: list.filter((finding) => effectiveSeverity(finding) === severity),
    }))
    .filter((group) => group.members.length > 0)
    .map(({ severity, members }, index) => {
      const accent = reportSeverityAccent(severity);
      const cards = members
        .map((finding, position) => {
          const links = linksOf(data, finding);
          const solution = findingSolution(finding);
          const label = (text: string) =>
            '<div style="font-size:11px;font-weight:700;text-transform:uppercase;letter-spacing:0.06em;' +
            `color:#9ca3af;margin:12px 0 6px">${text}</div>`;
          return (
            `<div class="remediation-card"${partStart(position > 0)} style="background:#ffffff;` +
            `border:1px solid #e5e7eb;border-left:4px solid ${accent};border-radius:8px;` +
            'padding:16px 18px;margin-bottom:14px;break-inside:avoid;page-break-inside:avoid">' +
            '<div style="display:flex;align-items:center;gap:10px">' +
            reportSeverityBadge(severity) +
            `<span style="font-size:14px;font-weight:700;color:#111827">${escapeHtml(displayTitle(finding))}</span>` +
            "</div>" +
            (links.length > 0 ? label("Affected Systems") + `<div>${hostChips(links)}</div>` : "") +
            (solution !== ""
              ? label("Recommendation") +
                `<div style="font-size:13px;line-height:1.7;color:#374151">${escapeHtml(solution)}</div>`
              : "") +
            "</div>"
          );
        })
        .join("");
      return (
        `<div class="remediation-group"${partStart(index > 0)} style="margin-bottom:28px">` +
        '<div class="keep-with-next" style="display:flex;align-items:center;gap:10px;margin-bottom:14px">' +
        `<span style="display:inline-block;width:4px;height:24px;background:${accent};border-radius:2px"></span>` +
        `<span style="font-size:16px;font-weight:700;color:#111827">${reportSeverityLabel(severity)}</span>` +
        `<span style="font-size:13px;color:#6b7280">${members.length} finding${plural(members.length)}</span>` +
        `</div>${cards}</div>`
      );
    });
  const sections =
    sectionHeading("Remediation Actions Required") +
    greyLine(
      "Findings grouped by severity with recommended remediation actions and affected systems.",
    ) +
    (groups.length === 0 ? emptyMessage("No findings to display.") : groups.join(""));
  return composeTemplateDocument(data, options, titles.remediation, list, sections);
}

interface HostIdentity {
  ipAddress: string | null;
  hostname: string | null;
}

const hostKey = (host: HostIdentity) => host.ipAddress ?? host.hostname ?? "unknown";
const hostLabel = (host: HostIdentity) => host.ipAddress ?? host.hostname ?? "Unknown";
const hostSortText = (host: HostIdentity) => host.ipAddress ?? host.hostname ?? "";

// The web view's own collation, as the host lists are sorted for the reader.
const collator = new Intl.Collator();

const linkMatchesHost = (link: ReportFindingHost, host: ReportHost) =>
  (nonEmpty(link.ipAddress) && link.ipAddress === host.ipAddress) ||
  (nonEmpty(link.hostname) && link.hostname === host.hostname);

const greySmall = (text: string, size: number) =>
  `<div style="font-size:${size}px;color:${size === 13 ? "#6b7280" : "#9ca3af"}">${escapeHtml(text)}</div>`;

export function composeFindingsByHost(data: AnyReportData, options: ReportOptions): string {
  const list = includedFindings(data, options);
  const hosts = [...(data.hosts ?? [])]
    .map((host) => ({
      host,
      findings: list.filter((finding) =>
        linksOf(data, finding).some((link) => linkMatchesHost(link, host)),
      ),
    }))
    .filter((entry) => entry.findings.length > 0)
    .sort((a, b) => collator.compare(hostSortText(a.host), hostSortText(b.host)));
  const blocks = hosts.map(({ host, findings }, index) => {
    const counts = severityCounts(findings);
    const tally = severitiesDescending
      .filter((severity) => counts[severity] > 0)
      .map(
        (severity) =>
          `<span style="display:inline-flex;align-items:center;gap:4px">${reportSeverityBadge(severity)}` +
          `<span style="font-size:12px;color:#6b7280">${counts[severity]}</span></span>`,
      )
      .join("");
    return (
      hostBlockOpening(index, 48) +
      '<div class="keep-with-next" style="display:flex;justify-content:space-between;align-items:flex-end;gap:16px;' +
      'border-bottom:2px solid #e5e7eb;padding-bottom:12px;margin-bottom:16px"><div>' +
      '<div style="font-size:11px;font-weight:700;text-transform:uppercase;color:#9ca3af">Host</div>' +
      `<div style="font-family:${monoFont};font-size:20px;font-weight:800;color:#111827">` +
      `${escapeHtml(hostLabel(host))}</div>` +
      (nonEmpty(host.fqdn) ? greySmall(host.fqdn, 13) : "") +
      (nonEmpty(host.operatingSystem) ? greySmall(host.operatingSystem, 12) : "") +
      '</div><div style="text-align:right">' +
      '<div style="font-size:11px;font-weight:700;text-transform:uppercase;color:#9ca3af">Findings</div>' +
      `<div style="display:flex;gap:10px;justify-content:flex-end;flex-wrap:wrap">${tally}</div>` +
      "</div></div>" +
      reportTable(
        [{ label: "#" }, { label: "Severity" }, { label: "Finding" }, { label: "CVSS" }],
        findings.map((finding, index) =>
          row([
            positionCell(index + 1),
            severityCell(finding, true),
            titleCell(finding),
            cvssCell(finding),
          ]),
        ),
      ) +
      "</div>"
    );
  });
  const sections =
    sectionHeading("Findings by Host") +
    greyLine(`${hosts.length} host${plural(hosts.length)} with findings.`) +
    (blocks.length === 0 ? emptyMessage("No findings to display.") : pagedBlocks(blocks));
  return composeTemplateDocument(data, options, titles.findingsByHost, list, sections);
}

interface HostRow<T> extends HostIdentity {
  fqdn: string | null;
  operatingSystem: string | null;
  value: T;
}

// The rows of the host summary and the open ports report: the report data's hosts first, in their
// order and once per host key, then every host a link names that the list lacks.
class HostRows<T> {
  readonly rows: HostRow<T>[] = [];
  private readonly byKey = new Map<string, HostRow<T>>();

  constructor(
    hosts: readonly ReportHost[],
    private readonly fresh: () => T,
  ) {
    for (const host of hosts) this.add(host, host.fqdn, host.operatingSystem);
  }

  private add(host: HostIdentity, fqdn: string | null, operatingSystem: string | null) {
    const key = hostKey(host);
    let found = this.byKey.get(key);
    if (found === undefined) {
      found = {
        ipAddress: host.ipAddress,
        hostname: host.hostname,
        fqdn,
        operatingSystem,
        value: this.fresh(),
      };
      this.byKey.set(key, found);
      this.rows.push(found);
    }
    return found;
  }

  forLink(link: ReportFindingHost): HostRow<T> {
    return this.add(link, null, null);
  }
}

function hostCell(host: HostRow<unknown>): string {
  const second = nonEmpty(host.fqdn)
    ? host.fqdn
    : nonEmpty(host.hostname) && host.hostname !== host.ipAddress
      ? host.hostname
      : null;
  return (
    `<td><div style="font-family:${monoFont};font-size:13px;font-weight:600;color:#111827">` +
    `${escapeHtml(hostLabel(host))}</div>` +
    (second !== null ? greySmall(second, 11) : "") +
    (nonEmpty(host.operatingSystem) ? greySmall(host.operatingSystem, 11) : "") +
    "</td>"
  );
}

type SeverityCounters = Record<number | "total", number>;

export function composeHostSummaryTable(data: AnyReportData, options: ReportOptions): string {
  const list = includedFindings(data, options);
  const table = new HostRows<SeverityCounters>(data.hosts ?? [], () => ({
    4: 0,
    3: 0,
    2: 0,
    1: 0,
    0: 0,
    total: 0,
  }));
  for (const finding of list) {
    const severity = effectiveSeverity(finding);
    for (const link of linksOf(data, finding)) {
      const counters = table.forLink(link).value;
      if (severity in counters) counters[severity] += 1;
      counters.total += 1;
    }
  }
  const rows = table.rows
    .filter((entry) => entry.value.total > 0)
    .sort(
      (a, b) => b.value.total - a.value.total || b.value[4] - a.value[4] || b.value[3] - a.value[3],
    );
  const shown: number[] = options.includeInfo ? [4, 3, 2, 1, 0] : [4, 3, 2, 1];
  const centred = "text-align:center";
  const countCell = (severity: number, count: number) =>
    `<td style="${centred}">` +
    (count > 0
      ? `<span class="sev-badge" style="background:${reportSeverityFill(severity)};` +
        `color:${reportSeverityText(severity)};border:1px solid ${reportSeverityBorder(severity)};` +
        `min-width:32px;text-align:center">${count}</span>`
      : '<span style="color:#d1d5db">—</span>') +
    "</td>";
  const sections =
    sectionHeading("Host Summary") +
    greyLine(
      `${rows.length} host${plural(rows.length)} with findings — sorted by total finding count`,
    ) +
    reportTable(
      [
        { label: "Host" },
        ...shown.map((severity) => ({
          label: severity === 0 ? "Info" : reportSeverityLabel(severity),
          style: centred,
        })),
        { label: "Total", style: centred },
      ],
      rows.map((entry) =>
        row([
          hostCell(entry),
          ...shown.map((severity) => countCell(severity, entry.value[severity])),
          `<td style="${centred};font-size:14px;font-weight:800;color:#111827">${entry.value.total}</td>`,
        ]),
      ),
    );
  return composeTemplateDocument(data, options, titles.hostSummary, list, sections);
}

interface PortEntry {
  port: string;
  protocol: string;
  service: string;
  title: string;
  severity: number;
}

// The leading decimal digits of a port text; a text without them sorts after every port.
function portNumber(port: string): number {
  const digits = /^\d+/.exec(port);
  return digits ? Number(digits[0]) : 99999;
}

export function composeOpenPortsReport(data: AnyReportData, options: ReportOptions): string {
  const list = includedFindings(data, options);
  const table = new HostRows<PortEntry[]>(data.hosts ?? [], () => []);
  for (const finding of list) {
    for (const link of linksOf(data, finding)) {
      if (!nonEmpty(link.port) || link.port === "0") continue;
      table.forLink(link).value.push({
        port: link.port,
        protocol: link.protocol ?? "—",
        service: link.serviceName ?? "—",
        title: displayTitle(finding),
        severity: effectiveSeverity(finding),
      });
    }
  }
  const hosts = table.rows
    .filter((entry) => entry.value.length > 0)
    .sort((a, b) => collator.compare(hostSortText(a), hostSortText(b)));
  const primary = escapeHtmlAttribute(cssColour(options.primaryColor));
  const blocks = hosts.map((host, index) => {
    const entries = [...host.value].sort((a, b) => portNumber(a.port) - portNumber(b.port));
    const details = [host.fqdn, host.operatingSystem].filter(nonEmpty);
    return (
      hostBlockOpening(index, 40) +
      '<div class="keep-with-next" style="display:flex;align-items:center;gap:12px;border-bottom:2px solid #e5e7eb;' +
      'padding-bottom:10px;margin-bottom:14px">' +
      `<span style="display:inline-block;width:4px;height:28px;background:${primary};border-radius:2px"></span>` +
      `<div style="flex:1"><div style="font-family:${monoFont};font-size:18px;font-weight:800;color:#111827">` +
      `${escapeHtml(hostLabel(host))}</div>` +
      details.map((text) => greySmall(text, 12)).join("") +
      "</div>" +
      `<span style="font-size:12px;color:#9ca3af">${entries.length} port${plural(entries.length)}</span>` +
      "</div>" +
      reportTable(
        [
          { label: "Port" },
          { label: "Protocol" },
          { label: "Service" },
          { label: "Associated Finding" },
        ],
        entries.map((entry) =>
          row([
            `<td style="font-family:${monoFont};font-weight:700">${escapeHtml(entry.port)}</td>`,
            `<td style="color:#6b7280">${escapeHtml(entry.protocol.toUpperCase())}</td>`,
            `<td>${escapeHtml(entry.service)}</td>`,
            `<td style="font-size:12px">${reportSeverityBadge(entry.severity)} ${escapeHtml(entry.title)}</td>`,
          ]),
        ),
      ) +
      "</div>"
    );
  });
  const sections =
    sectionHeading("Open Ports by Host") +
    greyLine(
      `${hosts.length} host${plural(hosts.length)} with open ports referenced in findings.`,
    ) +
    (blocks.length === 0
      ? emptyMessage("No port-specific findings to display.")
      : pagedBlocks(blocks));
  return composeTemplateDocument(data, options, titles.openPorts, list, sections);
}

// ---------------------------------------------------------------------------------------------------
// Selection

const composers: Record<string, (data: AnyReportData, options: ReportOptions) => string> = {
  executive: composeExecutiveReport,
  vulnerabilities_table: composeVulnerabilitiesTable,
  remediation: composeRemediationReport,
  findings_by_host: composeFindingsByHost,
  host_summary_table: composeHostSummaryTable,
  open_ports_report: composeOpenPortsReport,
  actionable_findings: composeActionableFindings,
  highest_cvss: composeHighestCvssReport,
  vulnerability_age: composeVulnerabilityAgeReport,
};

export const reportTemplateTypes = ["vulnerability_assessment", ...Object.keys(composers)] as const;

// Any other type, "vulnerability_assessment" and the empty text among them, gives the detailed
// vulnerability assessment.
export function composeReport(
  templateType: string,
  data: AnyReportData,
  options: ReportOptions,
): string {
  const composer = Object.hasOwn(composers, templateType)
    ? composers[templateType]
    : composeVulnerabilityAssessmentReport;
  return composer(data, options);
}
