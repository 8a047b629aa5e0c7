// The frame every report document shares: options, derived values, the severity vocabulary, escaping,
// dates, badges, the stylesheet and the wrapper that turns a body into a standalone HTML document.
// Everything here is a pure function from records to text: a finished document is stored as it is
// and later printed by a headless browser, so it may depend on nothing outside itself.
//
// Report documents are pages of their own, not screens of the program: their colours are part of the
// printed design and are written here as literals, not taken from the program's palette.

import type {
  EngagementReportData,
  ReportData,
  ReportFinding,
  ReportFindingHost,
} from "../../../lib/records";
import { readShownDate } from "../../../lib/dates";
import { escapeHtml, escapeHtmlAttribute } from "../../../lib/html";

export type AnyReportData = ReportData | EngagementReportData;

export interface ReportOptions {
  firmName: string;
  primaryColor: string;
  firmLogo: string | null;
  clientLogo: string | null;
  executiveSummary: string | null;
  includeInfo: boolean;
  includeExecSummary: boolean;
  includeRefNumber: boolean;
  includeFirmDetails: boolean;
  includeAssessmentType: boolean;
  includeAssessmentPeriod: boolean;
  includeFirmLogo: boolean;
  includeClientLogo: boolean;
  watermarkText: string | null;
}

// What the preview reads back from a document before it asks the back end for the PDF.
export interface PdfExportParams {
  suggestedFilename: string;
  reportTitle: string;
  clientName: string;
  firmName: string;
  includeFirmDetails: boolean;
  clientLogo: string;
}

export const exportParamsElementId = "orvanta-export-params";

// ---------------------------------------------------------------------------------------------------
// Escaping and text helpers

// The one escaping of the page, shared with the notification e-mails: for text, and for an attribute's
// value or the title.
export { escapeHtml, escapeHtmlAttribute };

// "present" means neither null nor missing; an empty text is present.
export function present<T>(value: T | null | undefined): value is T {
  return value !== null && value !== undefined;
}

export function nonEmpty(value: string | null | undefined): value is string {
  return value !== null && value !== undefined && value !== "";
}

// "{n} finding{s}": the plural ending for every count but exactly 1.
export function plural(count: number): string {
  return count === 1 ? "" : "s";
}

// JSON placed inside a <script> element: nothing in a value may close the element or open a comment,
// and the two line separators JavaScript once treated as line ends are escaped too. Parsing the text
// gives the values back unchanged.
export function scriptSafeJson(value: unknown): string {
  return JSON.stringify(value).replace(/[<>&\u2028\u2029]/g, (c) => {
    return "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0");
  });
}

// ---------------------------------------------------------------------------------------------------
// Dates

const longDate: Intl.DateTimeFormatOptions = { day: "numeric", month: "long", year: "numeric" };

// An English (United Kingdom) long date, "5 March 2026". A date-only text (an assessment's start or
// end date) names a calendar day and is shown as that day in every time zone; read as an instant at
// midnight UTC it would show the day before everywhere west of Greenwich. An instant is shown as the
// local day it falls on; a text that is no date is shown as given.
export function formatReportDate(value: string | null | undefined): string {
  if (value === null || value === undefined || value === "") return "—";
  // Formatted per call: a formatter made once would keep the time zone of the moment it was made.
  return readShownDate(value)?.toLocaleDateString("en-GB", longDate) ?? value;
}

// ---------------------------------------------------------------------------------------------------
// Derived values

export function effectiveSeverity(finding: ReportFinding): number {
  return present(finding.consultantSeverity)
    ? finding.consultantSeverity
    : finding.originalSeverity;
}

export function displayTitle(finding: ReportFinding): string {
  return finding.consultantTitle ?? finding.originalTitle ?? finding.pluginName ?? "Unknown";
}

export function findingDescription(finding: ReportFinding): string {
  return finding.consultantDescription ?? finding.originalDescription ?? "";
}

export function findingSolution(finding: ReportFinding): string {
  return finding.consultantSolution ?? finding.originalSolution ?? "";
}

export function includedFindings(data: AnyReportData, options: ReportOptions): ReportFinding[] {
  return options.includeInfo
    ? data.findings
    : data.findings.filter((finding) => effectiveSeverity(finding) !== 0);
}

export function linksOf(data: AnyReportData, finding: ReportFinding): ReportFindingHost[] {
  return data.findingHosts[finding.id] ?? [];
}

export function linkHostName(link: ReportFindingHost): string {
  return link.ipAddress ?? link.hostname ?? "?";
}

export function isEngagementData(data: AnyReportData): data is EngagementReportData {
  return "multiScan" in data && data.multiScan === true;
}

export function scanNamesOf(data: AnyReportData): string[] | undefined {
  return "scanNames" in data && Array.isArray(data.scanNames)
    ? data.scanNames.map((entry) => entry.name)
    : undefined;
}

// ---------------------------------------------------------------------------------------------------
// Severity vocabulary

interface SeverityLook {
  label: string;
  fill: string;
  text: string;
  border: string;
  accent: string;
}

const severityLooks: Record<number, SeverityLook> = {
  4: { label: "Critical", fill: "#fef2f2", text: "#991b1b", border: "#fecaca", accent: "#ef4444" },
  3: { label: "High", fill: "#fff7ed", text: "#9a3412", border: "#fed7aa", accent: "#f97316" },
  2: { label: "Medium", fill: "#fefce8", text: "#854d0e", border: "#fef08a", accent: "#eab308" },
  1: { label: "Low", fill: "#f0fdf4", text: "#166534", border: "#bbf7d0", accent: "#22c55e" },
  0: {
    label: "Informational",
    fill: "#eff6ff",
    text: "#1e40af",
    border: "#bfdbfe",
    accent: "#3b82f6",
  },
};
const unknownLook: SeverityLook = {
  label: "Unknown",
  fill: "#f8fafc",
  text: "#374151",
  border: "#e5e7eb",
  accent: "#94a3b8",
};

function severityLook(severity: number): SeverityLook {
  return Number.isInteger(severity) ? (severityLooks[severity] ?? unknownLook) : unknownLook;
}

export const reportSeverityLabel = (severity: number): string => severityLook(severity).label;
export const reportSeverityFill = (severity: number): string => severityLook(severity).fill;
export const reportSeverityText = (severity: number): string => severityLook(severity).text;
export const reportSeverityBorder = (severity: number): string => severityLook(severity).border;
export const reportSeverityAccent = (severity: number): string => severityLook(severity).accent;

// The severities from the most to the least severe, as the groups and the counters list them.
export const severitiesDescending = [4, 3, 2, 1, 0] as const;

// ---------------------------------------------------------------------------------------------------
// Badges

export function reportSeverityBadge(severity: number): string {
  const look = severityLook(severity);
  return (
    `<span class="sev-badge" style="background:${look.fill};color:${look.text};` +
    `border:1px solid ${look.border}">${escapeHtml(look.label)}</span>`
  );
}

export function formatScore(score: number | null | undefined): string {
  return present(score) ? score.toFixed(1) : "—";
}

export function cvssBadge(score: number | null | undefined): string {
  if (!present(score)) return '<span style="color:#9ca3af">—</span>';
  const [background, text] =
    score >= 9
      ? ["#fee2e2", "#b91c1c"]
      : score >= 7
        ? ["#ffedd5", "#c2410c"]
        : score >= 4
          ? ["#fef9c3", "#a16207"]
          : ["#dcfce7", "#15803d"];
  return `<span class="cvss-badge" style="background:${background};color:${text}">${score.toFixed(1)}</span>`;
}

const chipLimit = 99;

export function hostChips(links: readonly ReportFindingHost[]): string {
  const chips = links.slice(0, chipLimit).map((link) => {
    const port = nonEmpty(link.port) && link.port !== "0" ? `:${link.port}` : "";
    return `<span class="host-chip">${escapeHtml(linkHostName(link) + port)}</span>`;
  });
  if (links.length > chipLimit)
    chips.push(
      `<span class="host-chip" style="color:#6b7280">+${links.length - chipLimit} more</span>`,
    );
  return chips.join("");
}

// One name per link: a host linked on several ports is named once for each of them.
export function affectedHostsText(links: readonly ReportFindingHost[]): string {
  const names = links.map(linkHostName);
  if (names.length <= 3) return names.join(", ");
  return `${names.slice(0, 3).join(", ")} +${names.length - 3} more`;
}

// ---------------------------------------------------------------------------------------------------
// Where a large print may begin a part

// The printer prints a large document in parts, each beginning at an element that carries this
// attribute (frontend/print/print-parts.js), and a document without one whole. A template marks only
// where its print reads on as if a sheet began there: a finding card, a severity group, a card within
// its group or a host block after another of its run; never the first of a run, which goes with the
// heading before it. A mark may stand only where hiding what comes before it changes nothing of what
// follows: not inside a list or a table (nor anything laid out as one), nor inside something fixed or
// an element that keeps or advances a counter (counter-reset, counter-set, counter-increment); the
// printer cuts at no such mark. A template that needs fixed-position content puts it at the top of the
// body: anything fixed deeper down makes the printer print the whole document at once.
const partStartAttribute = "data-part-start";

// The attribute for an element's opening tag where `marked`, else nothing.
export const partStart = (marked: boolean) => (marked ? ` ${partStartAttribute}` : "");

// No document may print a sheet that holds nothing but the running header and footer, whatever its
// data. A sheet's break swallows margins (the space above a box it leaves first on a sheet, below one it
// leaves last); it cannot swallow space that takes room of its own: an element that is only space (a
// spacer block, an empty element with a height), or a bottom padding or border with nothing after it.
// Such space left below content that ends low on a sheet begins the next sheet, alone where the
// document ends there, or moved on again by what keeps the content after it together (a heading kept
// with the card after it, a card kept whole that does not fit), and that sheet then holds nothing else.
// So space between sections is a margin of what follows it (`sectionHeading` takes more space above it
// as its top margin), the box that holds a document's last content drops its bottom padding in print,
// a new sheet is asked for by a break on the box that begins it (a host block), never by an element of
// its own, and a rule that keeps something with what follows it goes only on what has content of its
// own. A document printed over data of every size shows it (tests/commands/reports/pdf_sweep_test.cpp).

// ---------------------------------------------------------------------------------------------------
// Stylesheet

// The space above a section heading, its top margin.
export const sectionHeadingSpace = 36;

// The faces for the scripts that the report fonts do not cover (Chinese, Japanese, Korean, Thai,
// Devanagari, Arabic, Hebrew), from the system's font packages (scripts/setup.sh); every stack names
// them before its generic family so that a name in any script prints as its glyphs.
export const scriptFonts =
  "'Noto Sans', 'Noto Sans CJK JP', 'Noto Sans Thai', 'Noto Sans Devanagari', 'Noto Sans Arabic', 'Noto Sans Hebrew'";
export const sansFont = `'IBM Plex Sans', -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, Arial, ${scriptFonts}, sans-serif`;
export const monoFont = `'IBM Plex Mono', ui-monospace, SFMono-Regular, Menlo, Consolas, ${scriptFonts}, monospace`;

// Every word a document prints is on the sheet at the document's own size, and a word breaks only
// where it is longer than its column. A long word (a URL, a host name, a hash, a base64 blob) carries a
// break opportunity every few characters (`escapeHtml`), so a table's column, a grid's track and a flex
// item can be narrower than it; a shorter word has none, and as `break-word` (unlike `anywhere`)
// leaves the words' widths in what a column needs at least, a table's automatic layout never gives a
// column less than its longest short word (an id, a port, a date, a count, a severity, a heading, an
// address). A word is broken inside only where its box is narrower still. Without the long words'
// opportunities the longest word set the width of its table or grid, the layout grew wider than the
// sheet, and the print shrank every sheet to fit and cut what was still too wide. Every document's
// stylesheet begins with these rules.
export const wordBreakRules = `html, body { overflow-wrap: break-word; }
table { max-width: 100%; }
img, svg { max-width: 100%; }
`;

// A cover fills its sheet in print (which has no margins), and a tall part of the screen.
export const coverRules = `.cover-grid { min-height: 580px; }
@media print { .cover-grid { min-height: 100vh; } }
`;

// The primary colour is a setting the user types; inside a style element a value such as
// "red; } body { display: none" would rewrite the stylesheet. Only a text made of the characters a
// CSS colour is written with (#1d4ed8, rgb(29, 78, 216), navy) is used; anything else falls back to
// the default accent.
export const defaultPrimaryColor = "#1d4ed8";
export function cssColour(value: string | null | undefined): string {
  return nonEmpty(value) && /^[A-Za-z0-9#(),.% ]+$/.test(value) ? value : defaultPrimaryColor;
}

// A finding card does not clip its contents (no overflow: hidden): a clipping box is a layer of its own
// in the browser's print, and every sheet went over every card's layer, so a report of 5,000 cards took
// more than twice as long. The header's rounded top corners follow the card's border instead.
export function reportStylesheet(primaryColor: string): string {
  const primary = escapeHtmlAttribute(cssColour(primaryColor));
  return `${wordBreakRules}* { box-sizing: border-box; margin: 0; padding: 0; }
body { font-family: ${sansFont}; font-size: 14px; line-height: 1.6; color: #111827; background: #ffffff; }
.section-heading { font-size: 16px; font-weight: 700; color: #0f172a; border-left: 3px solid ${primary}; padding-left: 14px; margin: ${sectionHeadingSpace}px 0 20px; }
.section-heading:first-child { margin-top: 0; }
.report-table { width: 100%; border-collapse: collapse; font-size: 13px; }
.report-table thead tr { background: #0f172a; }
.report-table th { font-size: 10px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.06em; color: rgba(255, 255, 255, 0.75); text-align: left; padding: 11px 14px; }
.report-table td { padding: 11px 14px; color: #374151; border-bottom: 1px solid #f1f5f9; vertical-align: top; }
.report-table tbody tr:nth-child(even) { background: #f8fafc; }
.sev-badge { display: inline-block; border-radius: 20px; padding: 2px 10px; font-size: 11px; font-weight: 700; white-space: nowrap; }
.cvss-badge { display: inline-block; font-family: ${monoFont}; font-size: 12px; font-weight: 700; border-radius: 4px; min-width: 44px; padding: 2px 6px; text-align: center; }
.host-chip { display: inline-block; font-family: ${monoFont}; font-size: 11px; background: #f1f5f9; border: 1px solid #e2e8f0; border-radius: 4px; padding: 1px 6px; margin: 0 4px 4px 0; }
.finding-card { border: 1px solid #e5e7eb; border-radius: 8px; margin-bottom: 20px; break-inside: avoid; page-break-inside: avoid; }
.finding-card-header { display: flex; align-items: center; gap: 12px; padding: 14px 18px; border-radius: 4px 7px 0 0 / 7px 7px 0 0; }
.finding-card-number { font-family: ${monoFont}; font-size: 13px; font-weight: 700; color: #f8fafc; }
.finding-card-title { font-size: 15px; font-weight: 700; color: #f8fafc; }
.finding-card-body { padding: 18px; }
.finding-meta-grid { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; margin-bottom: 16px; }
.finding-meta-label { font-size: 10px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.06em; color: #9ca3af; margin-bottom: 4px; }
.finding-meta-value { font-family: ${monoFont}; font-size: 13px; color: #111827; }
.finding-section-label { font-size: 10px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.06em; color: #6b7280; margin: 14px 0 6px; }
.finding-section-text { font-size: 13px; color: #374151; line-height: 1.7; }
.stat-cards { display: grid; gap: 12px; margin: 24px 0; }
.stat-card { border-radius: 8px; padding: 18px 12px; text-align: center; }
.stat-card-number { font-family: ${monoFont}; font-size: 32px; font-weight: 800; line-height: 1.1; }
.stat-card-label { font-size: 10px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.08em; margin-top: 6px; }
${coverRules}.report-frame { max-width: 960px; margin: 0 auto; padding-bottom: 64px; }
.report-body { padding: 24px 48px; }
@media print {
  .no-print { display: none !important; }
  /* A row stays on one sheet, and a heading on the sheet of what it introduces. */
  .report-table tr { break-inside: avoid; page-break-inside: avoid; }
  .section-heading, .keep-with-next { break-after: avoid; page-break-after: avoid; }
  /* Every host after the first starts a sheet of its own; the space below the host before it is
     dropped at the break rather than pushed onto a sheet of its own. */
  .host-block + .host-block { break-before: page; page-break-before: always; }
  /* Space at the very end would begin a sheet of nothing but the running header and footer. */
  .report-frame, .report-body { padding-bottom: 0; }
  /* The bottom rule of a table's last row, where the table ends a sheet, would begin a sheet of its
     own. */
  .report-table tbody tr:last-child td { border-bottom: 0; }
  * { -webkit-print-color-adjust: exact !important; print-color-adjust: exact !important; }
}
`;
}

// The watermark is one line across the sheet's diagonal, whole on every sheet: its size is the sheet's
// shorter side over its length (in ems: a wide capital with the letter spacing for each character, an
// ideograph's width for one outside Latin, the line's height beside), at most 120px. A box of w by h
// turned by 45 degrees takes (w + h) / √2 of each side; the factor keeps a fifth of the side spare, as
// the viewport in print is the first sheet's (the cover's, without margins), wider than the others.
export function watermarkRules(text: string): string {
  const ems = Array.from(text).reduce((sum, c) => sum + (c.charCodeAt(0) < 0x80 ? 0.9 : 1.1), 0);
  const size = `min(120px, calc(${((Math.SQRT2 * 80) / (ems + 1.4)).toFixed(3)}vmin))`;
  return `
.orvanta-watermark { position: fixed; inset: 0; display: flex; align-items: center; justify-content: center; pointer-events: none; z-index: 9998; }
.orvanta-watermark span { font-size: ${size}; line-height: 1.2; font-weight: 900; color: rgba(150, 150, 150, 0.22); transform: rotate(-45deg); text-transform: uppercase; letter-spacing: 0.08em; user-select: none; white-space: nowrap; font-family: ${sansFont}; }
`;
}

// ---------------------------------------------------------------------------------------------------
// Export parameters

// Characters a file name may not hold on the systems a PDF is shared to.
export function suggestedPdfFilename(title: string): string {
  return title.replace(/[<>:"/\\|?*]/g, "_") + ".pdf";
}

export function exportParamsBlock(params: PdfExportParams): string {
  // Written key by key so that the order stays as the preview and the export expect it.
  const ordered: PdfExportParams = {
    suggestedFilename: params.suggestedFilename,
    reportTitle: params.reportTitle,
    clientName: params.clientName,
    firmName: params.firmName,
    includeFirmDetails: params.includeFirmDetails,
    clientLogo: params.clientLogo,
  };
  return (
    `<script type="application/json" id="${exportParamsElementId}">` +
    scriptSafeJson(ordered) +
    "</script>"
  );
}

// ---------------------------------------------------------------------------------------------------
// Screen-only parts

// The bar a report shows when opened on its own; the screens that host a document hide it.
export function screenToolbar(title: string): string {
  return (
    '<div class="no-print" style="position:fixed;top:0;left:0;right:0;z-index:100;display:flex;' +
    "align-items:center;gap:12px;padding:10px 24px;background:rgba(255, 255, 255, 0.92);" +
    'backdrop-filter:blur(8px);-webkit-backdrop-filter:blur(8px);box-shadow:0 1px 3px rgba(15, 23, 42, 0.08)">' +
    `<span style="flex:1;font-size:13px;font-weight:600;color:#64748b">${escapeHtml(title)}</span>` +
    '<button type="button" style="background:#0f172a;color:#ffffff;border:none;border-radius:6px;' +
    'padding:7px 14px;font-size:13px;font-weight:600;cursor:pointer">Export PDF</button>' +
    '<button type="button" style="background:#ffffff;color:#374151;border:1px solid #d1d5db;' +
    'border-radius:6px;padding:7px 14px;font-size:13px;font-weight:600;cursor:pointer">Close</button>' +
    "</div>"
  );
}

export function logoImage(
  source: string,
  maxHeight: number,
  maxWidth: number,
  alt: string,
): string {
  return (
    `<img src="${escapeHtmlAttribute(source)}" alt="${escapeHtmlAttribute(alt)}" ` +
    `style="max-height:${maxHeight}px;max-width:${maxWidth}px;object-fit:contain;display:block">`
  );
}

export interface WrapOptions {
  title: string;
  primaryColor: string;
  body: string;
  firmName: string | null | undefined;
  clientName: string | null | undefined;
  clientLogo: string | null | undefined;
  includeFirmDetails: boolean;
  includeClientLogo: boolean;
  watermarkText: string | null | undefined;
}

function runningHeaderSpan(name: string, text: string): string {
  return (
    '<span style="position:absolute;width:0;height:0;overflow:hidden;' +
    `string-set:${name} content(text)">${escapeHtml(text)}</span>`
  );
}

export function wrapReportDocument(wrap: WrapOptions): string {
  const clientName = wrap.clientName ?? "";
  const firmName = wrap.firmName ?? "";
  const clientLogo = wrap.includeClientLogo && nonEmpty(wrap.clientLogo) ? wrap.clientLogo : "";
  const watermark = nonEmpty(wrap.watermarkText) ? wrap.watermarkText : null;
  const headerRight = clientLogo
    ? logoImage(clientLogo, 22, 110, clientName)
    : `<span style="font-size:11px;font-weight:700;color:#64748b">${escapeHtml(clientName)}</span>`;
  return [
    "<!DOCTYPE html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${escapeHtmlAttribute(wrap.title)}</title>`,
    `<style>${reportStylesheet(wrap.primaryColor)}${watermark !== null ? watermarkRules(watermark) : ""}</style>`,
    "</head>",
    "<body>",
    watermark !== null
      ? `<div class="orvanta-watermark"><span>${escapeHtml(watermark)}</span></div>`
      : "",
    runningHeaderSpan("report-title", wrap.title),
    runningHeaderSpan("client-name", clientName),
    runningHeaderSpan("firm-name", firmName),
    exportParamsBlock({
      suggestedFilename: suggestedPdfFilename(wrap.title),
      reportTitle: wrap.title,
      clientName,
      firmName,
      includeFirmDetails: wrap.includeFirmDetails,
      clientLogo,
    }),
    screenToolbar(wrap.title),
    '<div class="no-print" style="margin-top:45px;display:flex;align-items:center;' +
      'justify-content:space-between;padding:12px 48px">' +
      '<span style="font-size:11px;font-weight:600;text-transform:uppercase;letter-spacing:0.06em;' +
      `color:#94a3b8">${escapeHtml(wrap.title)}</span>${headerRight}</div>`,
    `<div class="report-frame">${wrap.body}</div>`,
    "</body>",
    "</html>",
  ].join("\n");
}
