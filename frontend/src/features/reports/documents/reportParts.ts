// The blocks that recur in the report documents: the cover page, the Executive Summary and the
// detailed finding card, and the layout of a template's body around them.

import type { ReportFinding, ReportFindingHost, ReportScanInfo } from "../../../lib/records";
import {
  displayTitle,
  effectiveSeverity,
  escapeHtml,
  findingDescription,
  findingSolution,
  formatReportDate,
  formatScore,
  hostChips,
  logoImage,
  monoFont,
  nonEmpty,
  partStart,
  reportSeverityAccent,
  reportSeverityBadge,
  reportSeverityFill,
  reportSeverityLabel,
  reportSeverityText,
  sectionHeadingSpace,
  type ReportOptions,
} from "./reportFrame";

// ---------------------------------------------------------------------------------------------------
// Cover page

// The pieces of a cover, each already escaped (or markup built from escaped texts), so that the scan
// comparison document can lay out contents of its own the same way.
export interface CoverPageParts {
  firmBlock: string; // empty: no firm block
  overline: string;
  title: string;
  subtitleLines: string[];
  date: string;
  badge: string;
  metadataRows: { label: string; value: string }[];
  footLine: string;
}

const decorativeCircle = (style: string) =>
  `<div style="position:absolute;border-radius:50%;border:1px solid rgba(255, 255, 255, 0.06);${style}"></div>`;

export function coverPageLayout(parts: CoverPageParts): string {
  const rows = parts.metadataRows
    .map((row, index) => {
      const separator =
        index < parts.metadataRows.length - 1 ? "border-bottom:1px solid #f1f5f9;" : "";
      return (
        `<div style="padding:10px 0;${separator}">` +
        '<div style="font-size:10px;font-weight:700;text-transform:uppercase;letter-spacing:0.08em;' +
        `color:#9ca3af;margin-bottom:2px">${row.label}</div>` +
        `<div style="font-size:13px;font-weight:600;color:#111827">${row.value}</div></div>`
      );
    })
    .join("");
  const subtitles = parts.subtitleLines
    .map(
      (line) =>
        `<div style="font-size:13px;color:rgba(255, 255, 255, 0.6);line-height:1.5">${line}</div>`,
    )
    .join("");
  return (
    '<div class="cover-page" style="page-break-after:always;break-after:page;page:orvanta-first">' +
    '<div class="cover-grid" style="display:grid;grid-template-columns:2fr 3fr">' +
    // Left: the dark panel, three blocks spread from top to bottom.
    '<div style="position:relative;overflow:hidden;background:#0f172a;color:#ffffff;padding:40px 36px;' +
    'display:flex;flex-direction:column;justify-content:space-between">' +
    decorativeCircle("width:320px;height:320px;top:-120px;right:-140px") +
    decorativeCircle("width:220px;height:220px;bottom:-80px;left:-90px") +
    `<div style="position:relative">${parts.firmBlock}</div>` +
    '<div style="position:relative">' +
    '<div style="font-size:10px;font-weight:600;text-transform:uppercase;letter-spacing:0.14em;' +
    `color:rgba(255, 255, 255, 0.45);margin-bottom:10px">${parts.overline}</div>` +
    '<div style="font-size:26px;font-weight:700;color:#ffffff;line-height:1.25">' +
    `${parts.title}</div>` +
    '<div style="width:36px;height:3px;background:#3b82f6;margin:16px 0"></div>' +
    subtitles +
    "</div>" +
    `<div style="position:relative;font-family:${monoFont};font-size:11px;` +
    `color:rgba(255, 255, 255, 0.45)">${parts.date}</div>` +
    "</div>" +
    // Right: the white panel with the client badge, the metadata rows and the foot line.
    '<div style="background:#ffffff;padding:40px 44px;display:flex;flex-direction:column">' +
    '<div style="display:flex;justify-content:flex-end">' +
    '<div style="background:#f8fafc;border:1px solid #e2e8f0;border-radius:8px;padding:8px 14px">' +
    `${parts.badge}</div></div>` +
    `<div style="margin-top:40px;flex:1">${rows}</div>` +
    '<div style="border-top:1px solid #e5e7eb;padding-top:14px;font-size:10px;font-weight:700;' +
    `text-transform:uppercase;letter-spacing:0.1em;color:#cbd5e1">${parts.footLine}</div>` +
    "</div>" +
    "</div></div>"
  );
}

export function coverFirmBlock(firmName: string, firmLogo: string | null | undefined): string {
  const name =
    '<div style="font-size:14px;font-weight:700;color:#f1f5f9">' + escapeHtml(firmName) + "</div>";
  if (!nonEmpty(firmLogo)) return name;
  return `<div style="margin-bottom:8px">${logoImage(firmLogo, 40, 160, firmName)}</div>${name}`;
}

export function coverClientBadge(
  clientName: string,
  clientLogo: string | null | undefined,
): string {
  return nonEmpty(clientLogo)
    ? logoImage(clientLogo, 36, 140, clientName)
    : `<span style="font-size:12px;font-weight:700;color:#64748b">${escapeHtml(clientName)}</span>`;
}

export const confidentialFootLine = "Confidential — Not for Distribution";

// The report date of a document is the day it was composed.
export function todayText(now: Date = new Date()): string {
  return formatReportDate(now.toISOString());
}

export function composeCoverPage(
  scan: ReportScanInfo,
  options: ReportOptions,
  templateTitle: string,
  scanNames?: readonly string[],
): string {
  const today = todayText();
  const rows: { label: string; value: string }[] = [
    { label: "Organization", value: scan.clientName },
  ];
  if (options.includeAssessmentType && nonEmpty(scan.engagementType))
    rows.push({ label: "Assessment Type", value: scan.engagementType });
  if (options.includeRefNumber && nonEmpty(scan.referenceNumber))
    rows.push({ label: "Reference", value: scan.referenceNumber });
  if (options.includeAssessmentPeriod && nonEmpty(scan.startDate)) {
    const end = nonEmpty(scan.endDate) ? ` — ${formatReportDate(scan.endDate)}` : "";
    rows.push({ label: "Assessment Period", value: formatReportDate(scan.startDate) + end });
  }
  if (nonEmpty(scan.consultantName))
    rows.push({ label: "Prepared By", value: scan.consultantName });
  if (nonEmpty(scan.reviewerName)) rows.push({ label: "Reviewer", value: scan.reviewerName });
  rows.push({ label: "Report Date", value: today });
  if (scanNames && scanNames.length > 0)
    rows.push({ label: `Scans Included (${scanNames.length})`, value: scanNames.join(", ") });

  return coverPageLayout({
    firmBlock: options.includeFirmDetails
      ? coverFirmBlock(options.firmName, options.includeFirmLogo ? options.firmLogo : null)
      : "",
    overline: "Security Assessment Report",
    title: escapeHtml(templateTitle),
    subtitleLines: [escapeHtml(scan.engagementName), escapeHtml(scan.clientName)],
    date: escapeHtml(today),
    badge: coverClientBadge(scan.clientName, options.includeClientLogo ? options.clientLogo : null),
    metadataRows: rows.map((row) => ({
      label: escapeHtml(row.label),
      value: escapeHtml(row.value),
    })),
    footLine: confidentialFootLine,
  });
}

// ---------------------------------------------------------------------------------------------------
// Executive Summary

// A section's heading. A section set further apart from what comes before it asks for `extraSpace`
// more than the usual space above its heading; the space stays the heading's top margin, which a
// sheet's break swallows (see partStart).
export function sectionHeading(text: string, extraSpace = 0): string {
  const style = extraSpace > 0 ? ` style="margin-top:${sectionHeadingSpace + extraSpace}px"` : "";
  return `<h2 class="section-heading"${style}>${escapeHtml(text)}</h2>`;
}

export function greyLine(text: string): string {
  return `<p class="keep-with-next" style="font-size:13px;color:#6b7280;margin-bottom:16px">${escapeHtml(text)}</p>`;
}

export function severityCounts(findings: readonly ReportFinding[]): Record<number, number> {
  const counts: Record<number, number> = { 4: 0, 3: 0, 2: 0, 1: 0, 0: 0 };
  for (const finding of findings) {
    const severity = effectiveSeverity(finding);
    if (severity in counts) counts[severity] += 1;
  }
  return counts;
}

function generatedSummary(
  scan: ReportScanInfo,
  options: ReportOptions,
  total: number,
  hostCount: number,
  counts: Record<number, number>,
): string {
  const assessment = nonEmpty(scan.engagementType)
    ? scan.engagementType.toLowerCase()
    : "vulnerability assessment";
  const period = nonEmpty(scan.startDate)
    ? ` during the period ${formatReportDate(scan.startDate)}` +
      (nonEmpty(scan.endDate) ? ` to ${formatReportDate(scan.endDate)}` : "")
    : "";
  return (
    `${escapeHtml(options.firmName)} was engaged to conduct a ${escapeHtml(assessment)} for ` +
    `${escapeHtml(scan.clientName)}${escapeHtml(period)}. The assessment identified ` +
    `<strong>${total} findings</strong> across <strong>${hostCount} systems</strong>, including ` +
    `${counts[4]} critical and ${counts[3]} high severity issues requiring immediate attention.`
  );
}

export function composeExecutiveSummary(
  scan: ReportScanInfo,
  findings: readonly ReportFinding[],
  options: ReportOptions,
  hostCount?: number,
): string {
  if (!options.includeExecSummary) return "";
  const counts = severityCounts(findings);
  const hosts = hostCount ?? scan.hostCount;
  const paragraph = nonEmpty(options.executiveSummary)
    ? escapeHtml(options.executiveSummary)
    : generatedSummary(scan, options, findings.length, hosts, counts);
  const shown = options.includeInfo ? [4, 3, 2, 1, 0] : [4, 3, 2, 1];
  const cards = shown
    .map(
      (severity) =>
        `<div class="stat-card" style="background:${reportSeverityFill(severity)}">` +
        `<div class="stat-card-number" style="color:${reportSeverityText(severity)}">${counts[severity]}</div>` +
        `<div class="stat-card-label" style="color:${reportSeverityAccent(severity)}">` +
        `${reportSeverityLabel(severity)}</div></div>`,
    )
    .join("");
  const dismissed = scan.dismissedCount ?? 0;
  const note =
    dismissed > 0
      ? '<p style="font-size:12px;color:#6b7280;margin-top:8px">' +
        `Note: ${dismissed} finding${dismissed === 1 ? " was" : "s were"} reviewed and dismissed ` +
        `during triage and ${dismissed === 1 ? "is" : "are"} excluded from this report.</p>`
      : "";
  return (
    sectionHeading("Executive Summary") +
    `<p style="font-size:14px;line-height:1.8">${paragraph}</p>` +
    `<div class="stat-cards" style="grid-template-columns:repeat(${shown.length}, 1fr)">${cards}</div>` +
    note
  );
}

// ---------------------------------------------------------------------------------------------------
// Finding card

function metaCell(label: string, value: string): string {
  return (
    `<div><div class="finding-meta-label">${label}</div>` +
    `<div class="finding-meta-value">${value}</div></div>`
  );
}

function textSection(label: string, content: string): string {
  return (
    `<div class="finding-section-label">${label}</div>` +
    `<div class="finding-section-text">${content}</div>`
  );
}

export function composeFindingCard(
  finding: ReportFinding,
  index: number,
  links: readonly ReportFindingHost[],
): string {
  const severity = effectiveSeverity(finding);
  const description = findingDescription(finding);
  const solution = findingSolution(finding);
  // The header is tinted with the light severity fill, so its number and title take the dark text
  // colour of that severity instead of the stylesheet's near-white.
  const headerText = reportSeverityText(severity);
  const cve = nonEmpty(finding.cveReferences)
    ? `<span style="font-size:12px">${escapeHtml(finding.cveReferences)}</span>`
    : "—";
  const plugin = nonEmpty(finding.pluginId)
    ? `<span style="font-family:${monoFont}">${escapeHtml(finding.pluginId)}</span>`
    : "—";
  return (
    `<div class="finding-card"${partStart(index > 0)} style="border-left:4px solid ` +
    `${reportSeverityAccent(severity)}">` +
    `<div class="finding-card-header" style="background:${reportSeverityFill(severity)};` +
    'border-bottom:1px solid #e5e7eb">' +
    `<span class="finding-card-number" style="color:${headerText}">${index + 1}.</span>` +
    reportSeverityBadge(severity) +
    `<span class="finding-card-title" style="color:#0f172a">${escapeHtml(displayTitle(finding))}</span>` +
    "</div>" +
    '<div class="finding-card-body"><div class="finding-meta-grid">' +
    metaCell("CVSS Score", formatScore(finding.cvssScore)) +
    metaCell("CVE References", cve) +
    metaCell("Plugin ID", plugin) +
    "</div>" +
    (description !== "" ? textSection("Description", escapeHtml(description)) : "") +
    (solution !== "" ? textSection("Recommendation", escapeHtml(solution)) : "") +
    (links.length > 0 ? textSection("Affected Systems", hostChips(links)) : "") +
    "</div></div>"
  );
}

// ---------------------------------------------------------------------------------------------------
// Template body layout

export function layoutReportBody(
  cover: string,
  executiveSummary: string,
  sections: string,
): string {
  return (
    cover +
    '<div class="report-body" style="page-break-before:always;break-before:page">' +
    executiveSummary +
    sections +
    "</div>"
  );
}
