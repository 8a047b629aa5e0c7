// The comparison of an engagement's two newest scans as a standalone document: a report cover, a
// banner naming both scans, three summary cards and one table per list. It has a small stylesheet of
// its own and is printed to PDF through its export-parameters block.

import { hostsText } from "../../../lib/engagementFigures";
import type { ScanComparison, ScanComparisonItem } from "../../../lib/records";
import {
  coverRules,
  escapeHtml,
  escapeHtmlAttribute,
  exportParamsBlock,
  nonEmpty,
  screenToolbar,
  scriptFonts,
  wordBreakRules,
} from "./reportFrame";
import {
  confidentialFootLine,
  coverClientBadge,
  coverFirmBlock,
  coverPageLayout,
  todayText,
} from "./reportParts";

interface SectionLook {
  list: "new" | "persistent" | "remediated";
  label: string;
  cardLabel: string;
  accent: string;
  light: string;
  border: string;
  empty: string;
}

const sections: SectionLook[] = [
  {
    list: "new",
    label: "New Findings",
    cardLabel: "New Findings",
    accent: "#2563eb",
    light: "#eff6ff",
    border: "#bfdbfe",
    empty: "No new findings in the latest scan.",
  },
  {
    list: "persistent",
    label: "Persistent Findings",
    cardLabel: "Persistent Findings",
    accent: "#d97706",
    light: "#fffbeb",
    border: "#fde68a",
    empty: "No findings appear in both scans.",
  },
  {
    list: "remediated",
    label: "Remediated Findings",
    cardLabel: "Remediated",
    accent: "#16a34a",
    light: "#f0fdf4",
    border: "#bbf7d0",
    empty: "No findings were remediated between scans.",
  },
];

const pills: Record<number, { label: string; background: string; text: string }> = {
  4: { label: "Critical", background: "#fee2e2", text: "#991b1b" },
  3: { label: "High", background: "#ffedd5", text: "#9a3412" },
  2: { label: "Medium", background: "#fef9c3", text: "#854d0e" },
  1: { label: "Low", background: "#dcfce7", text: "#166534" },
  0: { label: "Info", background: "#dbeafe", text: "#1e40af" },
};
const unknownPill = { label: "Unknown", background: "#f1f5f9", text: "#374151" };

function severityPill(severity: number): string {
  const pill = (Number.isInteger(severity) && pills[severity]) || unknownPill;
  return (
    `<span class="pill" style="background:${pill.background};color:${pill.text}">` +
    `${pill.label}</span>`
  );
}

// In print the container's bottom padding is dropped: where the last list ended low on its sheet, that
// space began a sheet of nothing but the running header and footer (see partStart).
const stylesheet = `${wordBreakRules}* { margin: 0; padding: 0; box-sizing: border-box; }
${coverRules}
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, Arial, ${scriptFonts}, sans-serif; background: #f8fafc; color: #1e293b; }
.container { max-width: 900px; margin: 0 auto; padding: 60px 32px 40px; }
.banner { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 8px; padding: 18px 24px; display: flex; align-items: center; justify-content: center; gap: 28px; margin-bottom: 20px; }
.banner-side { text-align: center; }
.banner-label { font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.06em; color: #94a3b8; margin-bottom: 4px; }
.banner-name { font-size: 15px; font-weight: 700; color: #0f172a; }
.cards { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; margin-bottom: 32px; }
.summary-card { border: 1px solid; border-radius: 8px; padding: 18px; text-align: center; }
.summary-number { font-size: 30px; font-weight: 700; line-height: 1.1; }
.summary-label { font-size: 12px; font-weight: 600; color: #475569; margin-top: 4px; }
.section { margin-bottom: 32px; }
.section-header { display: flex; align-items: center; gap: 10px; margin-bottom: 10px; }
.section-header h2 { font-size: 15px; font-weight: 700; }
.count-pill { border: 1px solid; border-radius: 10px; padding: 1px 9px; font-size: 12px; font-weight: 700; }
.section-card { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 8px; overflow: hidden; }
.empty { font-size: 13px; color: #9ca3af; padding: 18px 20px; }
table { width: 100%; border-collapse: collapse; }
th { font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.06em; color: #94a3b8; text-align: left; padding: 10px 14px; }
td { padding: 10px 14px; border-bottom: 1px solid #f1f5f9; vertical-align: middle; }
tbody tr:nth-child(even) { background: #f8fafc; }
.pill { display: inline-block; border-radius: 10px; padding: 2px 9px; font-size: 11px; font-weight: 700; white-space: nowrap; }
.title { font-size: 13px; font-weight: 500; }
.plugin { font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, ${scriptFonts}, monospace; font-size: 12px; color: #64748b; }
.hosts { text-align: right; font-size: 13px; color: #64748b; white-space: nowrap; }
@media print { body { background: #ffffff; } .no-print { display: none !important; } .container { padding-bottom: 0; } }
`;

const arrow =
  '<svg width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="#94a3b8" stroke-width="2" ' +
  'stroke-linecap="round" stroke-linejoin="round"><path d="M5 12h14M13 5l7 7-7 7"/></svg>';

function itemRow(item: ScanComparisonItem): string {
  return (
    `<tr><td>${severityPill(item.severity)}</td>` +
    `<td class="title">${item.title === null ? "Untitled" : escapeHtml(item.title)}</td>` +
    `<td class="plugin">${escapeHtml(item.pluginId)}</td>` +
    `<td class="hosts">${hostsText(item.hostCount)}</td></tr>`
  );
}

function section(look: SectionLook, items: readonly ScanComparisonItem[]): string {
  const content =
    items.length === 0
      ? `<p class="empty">${look.empty}</p>`
      : `<table><thead><tr style="border-bottom:2px solid ${look.accent}">` +
        '<th style="width:90px">Severity</th><th>Finding</th><th style="width:100px">Plugin ID</th>' +
        '<th style="width:80px;text-align:right">Hosts</th></tr></thead>' +
        `<tbody>${items.map(itemRow).join("")}</tbody></table>`;
  return (
    `<div class="section" data-section="${look.list}"><div class="section-header">` +
    `<h2 style="color:${look.accent}">${look.label}</h2>` +
    `<span class="count-pill" style="color:${look.accent};background:${look.light};border-color:${look.border}">` +
    `${items.length}</span></div><div class="section-card">${content}</div></div>`
  );
}

function summaryCard(look: SectionLook, count: number): string {
  return (
    `<div class="summary-card" style="background:${look.light};border-color:${look.border}">` +
    `<div class="summary-number" style="color:${look.accent}">${count}</div>` +
    `<div class="summary-label">${look.cardLabel}</div></div>`
  );
}

export function composeScanComparisonReport(
  comparison: ScanComparison,
  engagementName: string,
  clientName: string | null,
  firmName: string | null,
  firmLogo: string | null,
  clientLogo: string | null,
): string {
  const today = todayText();
  const title = `Scan Comparison — ${engagementName}`;
  const client = clientName ?? "";
  const cover = coverPageLayout({
    firmBlock: nonEmpty(firmName) ? coverFirmBlock(firmName, firmLogo) : "",
    overline: "Scan Comparison Report",
    title: "Scan Comparison",
    subtitleLines: [escapeHtml(engagementName), escapeHtml(client)],
    date: escapeHtml(today),
    badge: coverClientBadge(client, clientLogo),
    metadataRows: [
      { label: "Organization", value: client },
      { label: "Engagement", value: engagementName },
      { label: "Previous Scan", value: comparison.prevScanName },
      { label: "Latest Scan", value: comparison.newScanName },
      { label: "New Findings", value: String(comparison.new.length) },
      { label: "Persistent Findings", value: String(comparison.persistent.length) },
      { label: "Remediated Findings", value: String(comparison.remediated.length) },
      { label: "Report Date", value: today },
    ].map((row) => ({ label: escapeHtml(row.label), value: escapeHtml(row.value) })),
    footLine: confidentialFootLine,
  });
  const banner =
    '<div class="banner">' +
    '<div class="banner-side"><div class="banner-label">Previous Scan</div>' +
    `<div class="banner-name">${escapeHtml(comparison.prevScanName)}</div></div>` +
    arrow +
    '<div class="banner-side"><div class="banner-label">Latest Scan</div>' +
    `<div class="banner-name">${escapeHtml(comparison.newScanName)}</div></div></div>`;
  const lists = sections.map((look) => comparison[look.list]);
  return [
    "<!DOCTYPE html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${escapeHtmlAttribute(title)}</title>`,
    `<style>${stylesheet}</style>`,
    "</head>",
    "<body>",
    cover,
    exportParamsBlock({
      suggestedFilename: "Scan_Comparison.pdf",
      reportTitle: "Scan Comparison",
      clientName: client,
      firmName: firmName ?? "",
      includeFirmDetails: nonEmpty(firmName),
      clientLogo: clientLogo ?? "",
    }),
    screenToolbar(title),
    '<div class="container">',
    banner,
    `<div class="cards">${sections.map((look, i) => summaryCard(look, lists[i].length)).join("")}</div>`,
    sections.map((look, i) => section(look, lists[i])).join(""),
    "</div>",
    "</body>",
    "</html>",
  ].join("\n");
}
