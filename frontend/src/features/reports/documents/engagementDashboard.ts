// The one-page dashboard of an engagement as a standalone document, from its summary figures. It has
// a small stylesheet of its own and carries the export-parameters block, so that the preview can
// print it to PDF like a report.

import {
  reviewFigures,
  severityBars,
  trendRows,
  type SeverityKey,
  type TrendDirection,
} from "../../../lib/engagementFigures";
import type { EngagementSummary } from "../../../lib/records";
import {
  escapeHtml,
  escapeHtmlAttribute,
  exportParamsBlock,
  logoImage,
  nonEmpty,
  scriptFonts,
  wordBreakRules,
} from "./reportFrame";
import { todayText } from "./reportParts";

const severityRows: Record<SeverityKey, { label: string; text: string; bar: string }> = {
  "4": { label: "Critical", text: "#991b1b", bar: "#ef4444" },
  "3": { label: "High", text: "#9a3412", bar: "#f97316" },
  "2": { label: "Medium", text: "#854d0e", bar: "#eab308" },
  "1": { label: "Low", text: "#166534", bar: "#22c55e" },
  "0": { label: "Info", text: "#1e40af", bar: "#3b82f6" },
};

const trendColours: Record<TrendDirection, string> = {
  up: "#dc2626",
  down: "#16a34a",
  same: "#6b7280",
};

// In print the container's bottom padding is dropped, as a dashboard that runs onto a second sheet
// could otherwise end with a sheet of nothing but that space and the running header and footer. The
// dashboard is laid out for its first sheet, which has no margins; should it run on, its other sheets
// are of the same kind (`page: orvanta-first`), not narrower ones it would be shrunk to fit.
const stylesheet = `${wordBreakRules}* { margin: 0; padding: 0; box-sizing: border-box; }
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, Arial, ${scriptFonts}, sans-serif; background: #f8fafc; color: #1e293b; }
.container { max-width: 900px; margin: 0 auto; padding: 40px 32px; }
.header { display: flex; justify-content: space-between; align-items: flex-start; gap: 24px; padding-bottom: 20px; margin-bottom: 24px; border-bottom: 2px solid #e2e8f0; }
.header > div:first-child { flex: 1 1 0; min-width: 0; }
.header-right { max-width: 50%; text-align: right; display: flex; flex-direction: column; align-items: flex-end; gap: 4px; }
.client-name { font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.08em; color: #94a3b8; }
.engagement-name { font-size: 22px; font-weight: 700; color: #0f172a; margin: 4px 0 2px; }
.subtitle { font-size: 13px; color: #64748b; }
.firm-name { font-size: 13px; font-weight: 600; color: #374151; }
.generated { font-size: 12px; color: #9ca3af; }
.card { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 8px; padding: 18px 20px; }
.overview { display: grid; grid-template-columns: repeat(4, 1fr); gap: 16px; margin-bottom: 16px; }
.overview-label { font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.06em; color: #94a3b8; }
.overview-number { font-size: 28px; font-weight: 700; color: #0f172a; margin: 4px 0 2px; }
.overview-caption { font-size: 12px; color: #94a3b8; }
.pair { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; margin-bottom: 16px; }
.card-heading { font-size: 13px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.06em; color: #0f172a; margin-bottom: 14px; }
.bar-row { display: flex; align-items: center; gap: 10px; margin-bottom: 10px; }
.bar-label { width: 80px; font-size: 13px; color: #374151; }
.bar-track { flex: 1; height: 16px; background: #f1f5f9; border-radius: 8px; overflow: hidden; }
.bar-fill { height: 100%; border-radius: 8px; }
.bar-count { width: 40px; text-align: right; font-size: 13px; font-weight: 700; }
.progress-line { display: flex; justify-content: space-between; font-size: 13px; margin-bottom: 8px; }
.progress-track { height: 12px; background: #f1f5f9; border-radius: 6px; overflow: hidden; margin-bottom: 14px; }
.progress-fill { height: 100%; background: #22c55e; border-radius: 6px; }
.chips { display: flex; flex-wrap: wrap; gap: 8px; }
.chip { border: 1px solid; border-radius: 6px; padding: 6px 10px; font-size: 12px; }
.shares { font-size: 12px; color: #94a3b8; margin-top: 12px; }
.trend { width: 100%; border-collapse: collapse; font-size: 13px; }
.trend th { font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.06em; color: #94a3b8; text-align: right; padding: 6px 8px; border-bottom: 1px solid #e2e8f0; }
.trend th:first-child, .trend td:first-child { text-align: left; }
.trend td { padding: 6px 8px; text-align: right; border-bottom: 1px solid #f1f5f9; }
.no-trend { font-size: 13px; color: #9ca3af; }
@media print { body { background: #ffffff; } .container { padding-bottom: 0; page: orvanta-first; } }
`;

function overviewCard(label: string, value: number, caption: string): string {
  return (
    `<div class="card"><div class="overview-label">${label}</div>` +
    `<div class="overview-number">${escapeHtml(value)}</div>` +
    `<div class="overview-caption">${caption}</div></div>`
  );
}

function severityBreakdown(summary: EngagementSummary): string {
  const rows = severityBars(summary.severityCounts)
    .map(({ key, count, percent }) => {
      const row = severityRows[key];
      const colour = count > 0 ? row.text : "#9ca3af";
      return (
        `<div class="bar-row"><span class="bar-label">${row.label}</span>` +
        `<div class="bar-track"><div class="bar-fill" style="width:${percent}%;background:${row.bar}"></div></div>` +
        `<span class="bar-count" style="color:${colour}">${count}</span></div>`
      );
    })
    .join("");
  return `<div class="card"><div class="card-heading">Severity Breakdown</div>${rows}</div>`;
}

function reviewProgress(summary: EngagementSummary): string {
  const { reviewedPercent, shares } = reviewFigures(summary);
  const chip = (count: number, word: string, text: string, fill: string, border: string) =>
    `<span class="chip" style="color:${text};background:${fill};border-color:${border}">` +
    `<strong>${escapeHtml(count)}</strong> ${word}</span>`;
  return (
    '<div class="card"><div class="card-heading">Review Progress</div>' +
    `<div class="progress-line"><span>Reviewed</span><span>${reviewedPercent}%</span></div>` +
    `<div class="progress-track"><div class="progress-fill" style="width:${reviewedPercent}%"></div></div>` +
    '<div class="chips">' +
    chip(summary.reviewedCount, "Reviewed", "#166534", "#f0fdf4", "#bbf7d0") +
    chip(summary.unreviewedCount, "Unreviewed", "#9a3412", "#fff7ed", "#fed7aa") +
    chip(summary.dismissedCount, "Dismissed", "#64748b", "#f8fafc", "#e2e8f0") +
    "</div>" +
    (shares
      ? `<div class="shares">${shares.unreviewedPercent}% unreviewed · ${shares.dismissedPercent}% dismissed</div>`
      : "") +
    "</div>"
  );
}

function trending(summary: EngagementSummary): string {
  const heading = '<div class="card-heading">Trending</div>';
  if (!summary.previousScan || !summary.mostRecentScan)
    return `<div class="card">${heading}<p class="no-trend">Need at least 2 scans for trend comparison.</p></div>`;
  const rows = trendRows(summary)
    .map(
      (row) =>
        `<tr><td>${severityRows[row.key].label}</td><td>${row.previous}</td><td>${row.latest}</td>` +
        `<td style="font-weight:700;color:${trendColours[row.direction]}">${row.text}</td></tr>`,
    )
    .join("");
  return (
    `<div class="card">${heading}<table class="trend"><thead><tr><th>Severity</th>` +
    `<th>${escapeHtml(summary.previousScan.name)}</th><th>${escapeHtml(summary.mostRecentScan.name)}</th>` +
    `<th>Delta</th></tr></thead><tbody>${rows}</tbody></table></div>`
  );
}

// The document's PDF carries the firm's details when there is a firm name to show.
function exportParams(clientName: string, firmName: string | null, clientLogo: string | null) {
  return exportParamsBlock({
    suggestedFilename: "Engagement_Dashboard.pdf",
    reportTitle: "Engagement Dashboard",
    clientName,
    firmName: firmName ?? "",
    includeFirmDetails: nonEmpty(firmName),
    clientLogo: clientLogo ?? "",
  });
}

export function composeEngagementDashboard(
  summary: EngagementSummary,
  engagementName: string,
  clientName: string | null,
  firmName: string | null,
  firmLogo: string | null,
  clientLogo: string | null,
): string {
  const date = todayText();
  const client = clientName ?? "";
  const left =
    (nonEmpty(firmLogo) ? logoImage(firmLogo, 56, 160, firmName ?? "") : "") +
    `<div class="client-name">${escapeHtml(client)}</div>` +
    `<h1 class="engagement-name">${escapeHtml(engagementName)}</h1>` +
    '<div class="subtitle">Engagement Summary Dashboard</div>';
  const right =
    (nonEmpty(clientLogo) ? logoImage(clientLogo, 48, 120, client) : "") +
    (nonEmpty(firmName) ? `<div class="firm-name">${escapeHtml(firmName)}</div>` : "") +
    `<div class="generated">Generated ${escapeHtml(date)}</div>`;
  return [
    "<!DOCTYPE html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>Engagement Dashboard — ${escapeHtmlAttribute(engagementName)}</title>`,
    `<style>${stylesheet}</style>`,
    "</head>",
    "<body>",
    exportParams(client, firmName, clientLogo),
    '<div class="container">',
    `<div class="header"><div>${left}</div><div class="header-right">${right}</div></div>`,
    '<div class="overview">' +
      overviewCard("Total Findings", summary.totalFindings, "excl. dismissed") +
      overviewCard("Total Hosts", summary.totalHosts, "across all scans") +
      overviewCard("Scans", summary.scanCount, "imported") +
      overviewCard("Dismissed", summary.dismissedCount, "findings") +
      "</div>",
    `<div class="pair">${severityBreakdown(summary)}${reviewProgress(summary)}</div>`,
    trending(summary),
    "</div>",
    "</body>",
    "</html>",
  ].join("\n");
}
