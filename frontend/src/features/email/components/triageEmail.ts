// The notification e-mail about triaged findings: subject, a self-contained HTML document and the
// same content as plain text. Pure functions: the send run fills the records and always passes one
// finding. Mail programs read the HTML without the page's stylesheet, so its colours are written
// inline here rather than taken from the page's palette.

import { escapeHtmlWholeWords as escapeHtml } from "../../../lib/html";
import type { AffectedHost } from "../../../lib/records";

export interface TriageEmailFinding {
  id: string;
  title: string;
  severity: number;
  priority: string | null;
  triageNotes: string | null;
  riskNote: string | null;
  affectedHostCount: number;
  assigneeName: string | null;
  assigneeEmail: string | null;
  description: string | null;
  solution: string | null;
  pluginOutput: string | null;
  affectedHosts: Pick<AffectedHost, "hostname" | "ipAddress" | "port" | "protocol">[];
}

export interface TriageEmailContext {
  firmName: string;
  clientName: string;
  engagementName: string;
  scanName: string;
}

interface EmailSeverityStyle {
  label: string;
  background: string;
  text: string;
  border: string;
}

export const EMAIL_SEVERITY_STYLES: Record<number, EmailSeverityStyle> = {
  4: { label: "Critical", background: "#fee2e2", text: "#991b1b", border: "#fca5a5" },
  3: { label: "High", background: "#ffedd5", text: "#9a3412", border: "#fdba74" },
  2: { label: "Medium", background: "#fef9c3", text: "#854d0e", border: "#fde047" },
  1: { label: "Low", background: "#dcfce7", text: "#166534", border: "#86efac" },
  0: { label: "Informational", background: "#dbeafe", text: "#1e40af", border: "#93c5fd" },
};

export const PRIORITY_LABELS: Record<string, string> = {
  critical: "Critical Priority",
  high: "High Priority",
  medium: "Medium Priority",
  low: "Low Priority",
};

const knownSeverity = (severity: number) => Object.hasOwn(EMAIL_SEVERITY_STYLES, severity);

// A severity outside 0..4 is drawn as informational; the plain text calls it Unknown instead.
function severityStyle(severity: number): EmailSeverityStyle {
  return knownSeverity(severity) ? EMAIL_SEVERITY_STYLES[severity] : EMAIL_SEVERITY_STYLES[0];
}

const present = (text: string | null): text is string => text !== null && text !== "";

function priorityText(priority: string | null): string | null {
  if (!present(priority)) return null;
  return Object.hasOwn(PRIORITY_LABELS, priority) ? PRIORITY_LABELS[priority] : priority;
}

type Host = TriageEmailFinding["affectedHosts"][number];
const hostName = (host: Host) => host.hostname ?? host.ipAddress ?? "Unknown";
const shownPort = (host: Host) => (present(host.port) && host.port !== "0" ? host.port : null);
const shownProtocol = (host: Host) => (present(host.protocol) ? host.protocol : null);

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function buildTriageEmailSubject(prefix: string | null, title: string): string {
  const trimmed = (prefix ?? "").trim();
  const lead = trimmed === "" ? "Vulnerability Notification" : trimmed;
  return /[:\-—]$/.test(lead) ? `${lead} ${title}` : `${lead}: ${title}`;
}

function badge(severity: number): string {
  const style = severityStyle(severity);
  return (
    `<span style="display:inline-block;padding:2px 10px;border-radius:4px;font-size:12px;` +
    `font-weight:700;background:${style.background};color:${style.text};` +
    `border:1px solid ${style.border};">${style.label}</span>`
  );
}

function sectionLabel(label: string): string {
  return (
    `<div style="font-size:11px;font-weight:700;letter-spacing:0.07em;text-transform:uppercase;` +
    `color:#64748b;margin-bottom:10px;">${label}</div>`
  );
}

// The consultant's and the scanner's own line breaks are kept, and long lines wrap.
const longText = "font-size:13px;color:#374151;line-height:1.75;white-space:pre-wrap;";

function detailRow(label: string, value: string, first = false): string {
  const width = first ? "width:120px;" : "";
  return (
    `<tr><th style="${width}padding:7px 12px;text-align:left;font-size:12px;font-weight:600;` +
    `color:#64748b;white-space:nowrap;vertical-align:top;">${label}</th>` +
    `<td style="padding:7px 12px;font-size:13px;color:#374151;">${value}</td></tr>`
  );
}

export function buildFindingDetailHtml(finding: TriageEmailFinding): string {
  const parts: string[] = [];
  const priority = priorityText(finding.priority);

  const rows = [detailRow("Severity", badge(finding.severity), true)];
  if (priority !== null) rows.push(detailRow("Priority", escapeHtml(priority)));
  if (present(finding.assigneeName)) {
    const email = present(finding.assigneeEmail)
      ? ` <span style="color:#64748b;">(${escapeHtml(finding.assigneeEmail)})</span>`
      : "";
    rows.push(detailRow("Assigned To", escapeHtml(finding.assigneeName) + email));
  }
  rows.push(detailRow("Affected Hosts", String(finding.affectedHostCount)));
  parts.push(
    "<!-- Details table -->",
    `<table style="width:100%;border-collapse:collapse;background:#f8fafc;border:1px solid #e2e8f0;` +
      `border-radius:6px;margin-bottom:24px;">${rows.join("")}</table>`,
  );

  if (present(finding.description))
    parts.push(
      "<!-- Description -->",
      `<div style="margin-bottom:24px;">${sectionLabel("Description")}` +
        `<div style="${longText}">${escapeHtml(finding.description)}</div></div>`,
    );

  if (present(finding.solution))
    parts.push(
      "<!-- Recommendation -->",
      `<div style="margin-bottom:24px;border-left:3px solid #22c55e;padding-left:14px;">` +
        `${sectionLabel("Recommendation")}<div style="${longText}">${escapeHtml(finding.solution)}</div></div>`,
    );

  const hostCell = "padding:5px 10px;border-bottom:1px solid #f1f5f9;";
  const headCell =
    "padding:6px 10px;font-size:11px;font-weight:700;text-transform:uppercase;" +
    "letter-spacing:0.05em;color:#64748b;border-bottom:1px solid #e2e8f0;text-align:left;";
  const hosts =
    finding.affectedHosts.length === 0
      ? `<div style="font-size:13px;color:#94a3b8;">No affected systems recorded.</div>`
      : `<table style="width:100%;border-collapse:collapse;border:1px solid #e2e8f0;` +
        `border-radius:4px;overflow:hidden;"><tr style="background:#f8fafc;">` +
        `<th style="${headCell}">Host</th><th style="${headCell}">Port</th>` +
        `<th style="${headCell}">Protocol</th></tr>` +
        finding.affectedHosts
          .map(
            (host) =>
              `<tr><td style="${hostCell}font-family:monospace;font-size:12px;color:#1e293b;">` +
              `${escapeHtml(hostName(host))}</td>` +
              `<td style="${hostCell}font-size:12px;color:#475569;">${escapeHtml(shownPort(host) ?? "—")}</td>` +
              `<td style="${hostCell}font-size:12px;color:#475569;">${escapeHtml(shownProtocol(host) ?? "—")}</td></tr>`,
          )
          .join("") +
        "</table>";
  parts.push(
    "<!-- Affected Systems -->",
    `<div style="margin-bottom:24px;">${sectionLabel("Affected Systems")}${hosts}</div>`,
  );

  if (present(finding.pluginOutput))
    parts.push(
      "<!-- Plugin Output -->",
      `<div style="margin-bottom:24px;">${sectionLabel("Plugin Output")}` +
        `<pre style="background:#f8fafc;border:1px solid #e2e8f0;border-radius:6px;padding:14px 16px;` +
        `font-size:11px;color:#475569;overflow-x:auto;white-space:pre-wrap;` +
        `font-family:'Cascadia Code', Consolas, monospace;line-height:1.5;margin:0;">` +
        `${escapeHtml(finding.pluginOutput)}</pre></div>`,
    );

  if (present(finding.triageNotes))
    parts.push(
      "<!-- Triage Notes -->",
      `<div style="margin-bottom:24px;">${sectionLabel("Triage Notes")}` +
        `<div style="font-size:13px;color:#374151;line-height:1.75;">${escapeHtml(finding.triageNotes)}</div>` +
        `<div style="font-size:11px;color:#94a3b8;font-style:italic;margin-top:6px;">` +
        `These notes are shared with the client.</div></div>`,
    );

  if (present(finding.riskNote))
    parts.push(
      "<!-- Risk Acceptance Note -->",
      `<div style="margin-bottom:24px;">${sectionLabel("Risk Acceptance Note")}` +
        `<div style="font-size:13px;color:#92400e;line-height:1.75;padding:10px 14px;background:#fffbeb;` +
        `border-left:3px solid #f59e0b;border-radius:4px;">${escapeHtml(finding.riskNote)}</div></div>`,
    );

  return parts.join("\n");
}

function summaryChips(findings: TriageEmailFinding[]): string {
  return [4, 3, 2, 1, 0]
    .map((severity) => {
      const count = findings.filter((finding) => finding.severity === severity).length;
      if (count === 0) return "";
      const style = EMAIL_SEVERITY_STYLES[severity];
      return (
        `<span style="display:inline-block;margin-right:8px;padding:3px 12px;border-radius:4px;` +
        `font-size:12px;font-weight:700;background:${style.background};color:${style.text};` +
        `border:1px solid ${style.border};">${count} ${style.label}</span>`
      );
    })
    .join("");
}

function summaryRow(finding: TriageEmailFinding): string {
  const cell = "padding:12px 16px;vertical-align:top;";
  const priority = priorityText(finding.priority);
  const assignee = present(finding.assigneeName)
    ? `<div style="font-size:11px;color:#64748b;margin-top:3px;">Assigned to ${escapeHtml(finding.assigneeName)}</div>`
    : "";
  return (
    `<tr style="border-bottom:1px solid #e2e8f0;">` +
    `<td style="${cell}"><div style="font-weight:600;color:#1e293b;font-size:14px;margin-bottom:4px;">` +
    `${escapeHtml(finding.title)}</div>${assignee}</td>` +
    `<td style="${cell}white-space:nowrap;">${badge(finding.severity)}</td>` +
    `<td style="${cell}white-space:nowrap;font-size:12px;color:#64748b;">` +
    (priority === null
      ? "—"
      : `<span style="font-weight:600;color:#374151;">${escapeHtml(priority)}</span>`) +
    `</td><td style="${cell}text-align:right;font-size:12px;color:#64748b;">${finding.affectedHostCount}</td></tr>`
  );
}

export function buildTriageEmailHtml(
  findings: TriageEmailFinding[],
  context: TriageEmailContext,
): string {
  const n = findings.length;
  const heading = context.clientName || findings[0]?.title || "";
  const engagementLine =
    context.engagementName === ""
      ? ""
      : `<div style="font-size:13px;color:#64748b;margin-top:4px;">${escapeHtml(context.engagementName)}` +
        `${context.scanName === "" ? "" : ` · ${escapeHtml(context.scanName)}`}</div>`;
  const intro =
    "The following vulnerabilit" +
    plural(n, "y has", "ies have") +
    " been identified during the security assessment and require" +
    plural(n, "s", "") +
    " your attention. Please review" +
    plural(n, " it", " each item") +
    " and coordinate remediation with your technical teams.";
  const headCell =
    "padding:10px 16px;font-size:11px;font-weight:700;text-transform:uppercase;" +
    "letter-spacing:0.06em;color:#64748b;text-align:left;";
  const sections = findings.map(
    (finding, i) =>
      `<div style="margin-top:32px;padding-top:28px;border-top:1px solid #e2e8f0;">` +
      (n > 1
        ? `<div style="font-size:16px;font-weight:700;color:#1e293b;margin-bottom:16px;">` +
          `${i + 1}. ${escapeHtml(finding.title)}</div>\n`
        : "") +
      `${buildFindingDetailHtml(finding)}</div>`,
  );

  return [
    "<!DOCTYPE html>",
    "<html>",
    "<head>",
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    "<title>Vulnerability Triage Notification</title>",
    "</head>",
    `<body style="margin:0;padding:0;background:#f8fafc;font-family:-apple-system, BlinkMacSystemFont, 'Segoe UI', Arial, sans-serif;">`,
    '<div style="max-width:700px;margin:0 auto;padding:32px 16px;">',
    "<!-- Header -->",
    '<div style="background:#1e293b;border-radius:8px 8px 0 0;padding:24px 32px;">',
    '<div style="font-size:11px;font-weight:700;letter-spacing:0.08em;text-transform:uppercase;color:#94a3b8;margin-bottom:6px;">Vulnerability Notification</div>',
    `<div style="font-size:22px;font-weight:700;color:#f1f5f9;">${escapeHtml(heading)}</div>`,
    ...(engagementLine === "" ? [] : [engagementLine]),
    "</div>",
    "<!-- Body -->",
    '<div style="background:#ffffff;padding:32px;border:1px solid #e2e8f0;border-top:none;border-radius:0 0 8px 8px;">',
    `<p style="margin:0 0 20px;font-size:14px;color:#374151;line-height:1.6;">${intro}</p>`,
    "<!-- Severity summary -->",
    '<div style="margin-bottom:24px;padding:16px;background:#f8fafc;border-radius:6px;border:1px solid #e2e8f0;">',
    `<div style="font-size:11px;font-weight:700;text-transform:uppercase;letter-spacing:0.06em;color:#64748b;margin-bottom:10px;">Summary — ${n} finding${plural(n, "", "s")}</div>`,
    `<div>${summaryChips(findings)}</div>`,
    "</div>",
    "<!-- Findings summary table -->",
    '<table style="width:100%;border-collapse:collapse;border:1px solid #e2e8f0;border-radius:6px;overflow:hidden;font-size:13px;margin-bottom:0;">',
    `<tr style="background:#f1f5f9;"><th style="${headCell}">Finding</th><th style="${headCell}">Severity</th>` +
      `<th style="${headCell}">Priority</th><th style="${headCell.replace("text-align:left;", "text-align:right;")}">Hosts</th></tr>`,
    ...findings.map(summaryRow),
    "</table>",
    "<!-- Per-finding detail sections -->",
    ...sections,
    "<!-- Footer note -->",
    `<p style="margin:32px 0 0;font-size:12px;color:#94a3b8;line-height:1.6;">This notification was generated by ${escapeHtml(context.firmName)}. If you have questions about this report, please contact your assigned consultant.</p>`,
    "</div>",
    "</div>",
    "</body>",
    "</html>",
  ].join("\n");
}

const rule = (width: number) => "─".repeat(width);

export function buildTriageEmailText(
  findings: TriageEmailFinding[],
  context: TriageEmailContext,
): string {
  const n = findings.length;
  const lines = ["VULNERABILITY TRIAGE NOTIFICATION", "=".repeat(60), ""];
  if (context.clientName !== "") lines.push("Client:".padEnd(12) + context.clientName);
  if (context.engagementName !== "") lines.push("Engagement: " + context.engagementName);
  if (context.scanName !== "") lines.push("Scan:".padEnd(12) + context.scanName);
  lines.push("From:".padEnd(12) + context.firmName, "");
  lines.push(`${n} finding${plural(n, "", "s")} require${plural(n, "s", "")} your attention.`, "");

  findings.forEach((finding, i) => {
    lines.push(rule(60), "", n > 1 ? `${i + 1}. ${finding.title}` : finding.title, "");
    const severity = knownSeverity(finding.severity)
      ? EMAIL_SEVERITY_STYLES[finding.severity].label
      : "Unknown";
    lines.push("Severity:".padEnd(16) + severity);
    lines.push("Priority:".padEnd(16) + (priorityText(finding.priority) ?? "Not set"));
    if (present(finding.assigneeName))
      lines.push(
        "Assigned To:".padEnd(16) +
          finding.assigneeName +
          (present(finding.assigneeEmail) ? ` (${finding.assigneeEmail})` : ""),
      );
    lines.push(`Affected Hosts: ${finding.affectedHostCount}`, "");
    const section = (heading: string, body: string[]) => lines.push(heading, rule(20), ...body, "");
    if (present(finding.description)) section("DESCRIPTION", [finding.description]);
    if (present(finding.solution)) section("RECOMMENDATION", [finding.solution]);
    section(
      "AFFECTED SYSTEMS",
      finding.affectedHosts.length === 0
        ? ["No affected systems recorded."]
        : finding.affectedHosts.map((host) => {
            const port = shownPort(host);
            const protocol = shownProtocol(host);
            return (
              `  ${hostName(host)}` +
              (port === null ? "" : `:${port}`) +
              (protocol === null ? "" : ` (${protocol})`)
            );
          }),
    );
    if (present(finding.pluginOutput)) section("PLUGIN OUTPUT", [finding.pluginOutput]);
    if (present(finding.triageNotes))
      section("TRIAGE NOTES", [finding.triageNotes, "(These notes are shared with the client.)"]);
    if (present(finding.riskNote)) section("RISK ACCEPTANCE NOTE", [finding.riskNote]);
  });

  lines.push(rule(60), `This notification was generated by ${context.firmName}.`);
  return lines.join("\n");
}
