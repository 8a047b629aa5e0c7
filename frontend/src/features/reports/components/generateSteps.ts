// The rules of the Generate Report page that do not need the screen: the stored options, the
// document options, the names a saved report gets and how the two checks are joined.

import type { Settings, ValidationResult } from "../../../lib/records";
import type { SelectedTemplate } from "../../../stores/navigationStore";
import { defaultPrimaryColor } from "../documents/reportFrame";
import type { ReportCheckIssue, ReportCheckResult } from "./checkReportData";

export const defaultTemplate: SelectedTemplate = {
  id: "builtin-vulnerability-assessment",
  name: "Vulnerability Assessment Report",
  templateType: "vulnerability_assessment",
};

// The include switches in the order the page shows them; the executive summary's key is the scan's.
export const includeToggles = [
  {
    field: "includeExecSummary",
    label: "Include Executive Summary",
    tooltip: "Include or exclude the executive summary section from the report.",
  },
  {
    field: "includeInfo",
    label: "Include Informational Findings",
    tooltip:
      "Include or exclude low-risk informational findings from the report, where applicable.",
  },
  {
    field: "includeRefNumber",
    label: "Include Reference Number",
    tooltip: "Include or exclude the engagement reference number from the cover page.",
  },
  {
    field: "includeAssessmentType",
    label: "Include Assessment Type",
    tooltip: "Include or exclude the assessment type field from the cover page.",
  },
  {
    field: "includeAssessmentPeriod",
    label: "Include Assessment Period",
    tooltip: "Include or exclude the assessment period from the cover page.",
  },
  {
    field: "includeFirmDetails",
    label: "Include Firm Details",
    tooltip: "Add/Remove the Firm Details. Remove for first-party engagements.",
  },
  {
    field: "includeFirmLogo",
    label: "Include Firm Logo",
    tooltip: "Include or exclude the firm logo from the cover page and report headers.",
  },
  {
    field: "includeClientLogo",
    label: "Include Client Logo",
    tooltip: "Include or exclude the client logo from the cover page and report headers.",
  },
] as const;

export type IncludeField = (typeof includeToggles)[number]["field"];
export type Includes = Record<IncludeField, boolean>;

export const watermarkPresets = ["DRAFT", "CONFIDENTIAL", "FINAL", "Custom"] as const;

export interface ReportChoices {
  includes: Includes;
  watermarkOn: boolean;
  watermarkPreset: string;
  watermarkCustomText: string;
}

export function initialChoices(): ReportChoices {
  return {
    includes: Object.fromEntries(includeToggles.map((t) => [t.field, true])) as Includes,
    watermarkOn: false,
    watermarkPreset: "DRAFT",
    watermarkCustomText: "",
  };
}

export function executiveSummaryKey(scanId: string): string {
  return `includeExecSummary_${scanId}`;
}

// The choices as the stored settings make them: a switch is on unless its text is exactly "false",
// the watermark on only for exactly "true", preset and custom text only when stored non-empty.
export function storedChoices(settings: Settings, scanId: string | null): ReportChoices {
  const choices = initialChoices();
  for (const { field } of includeToggles) {
    const key =
      field === "includeExecSummary" ? (scanId ? executiveSummaryKey(scanId) : null) : field;
    if (key !== null) choices.includes[field] = settings[key] !== "false";
  }
  choices.watermarkOn = settings.includeWatermark === "true";
  if (settings.watermarkPreset) choices.watermarkPreset = settings.watermarkPreset;
  if (settings.watermarkCustomText) choices.watermarkCustomText = settings.watermarkCustomText;
  return choices;
}

export interface Branding {
  firmName: string;
  primaryColor: string;
  firmLogo: string | null;
}

export function brandingOf(settings: Settings | undefined): Branding {
  return {
    firmName: settings?.firmName || "Your Firm Name",
    primaryColor: settings?.primaryColor || defaultPrimaryColor,
    firmLogo: settings?.firmLogo || null,
  };
}

export function watermarkText(choices: ReportChoices): string | null {
  if (!choices.watermarkOn) return null;
  const text =
    choices.watermarkPreset === "Custom"
      ? choices.watermarkCustomText.trim()
      : choices.watermarkPreset;
  return text === "" ? null : text;
}

// The scan label of a saved report: the scan's name, or how many of the engagement's scans it holds.
export function scanLabel(
  mode: "single" | "all",
  scanName: string,
  namedScans: number,
  selected: number,
  listed: number,
): string {
  if (mode === "single") return scanName;
  return selected === listed ? `All Scans (${namedScans})` : `${namedScans} of ${listed} Scans`;
}

export function historyName(
  clientName: string,
  engagementName: string,
  label: string,
  date: string,
): string {
  return `${clientName} — ${engagementName} — ${label} — ${date}`;
}

// Today in UTC as YYYY-MM-DD.
export function utcDate(now: Date): string {
  return now.toISOString().slice(0, 10);
}

// The back end's answer as the panel shows it; without one, the error that blocks generation.
export function backendCheck(answer: ValidationResult | null): ReportCheckResult {
  const errors: ReportCheckIssue[] = [];
  const warnings: ReportCheckIssue[] = [];
  if (!answer)
    errors.push({
      code: "ERR_BACKEND_UNAVAILABLE",
      message: "Backend validation failed — report generation blocked until validation succeeds",
      severity: "error",
    });
  else {
    for (const { code, message } of answer.errors)
      errors.push({ code, message, severity: "error" });
    for (const { code, message } of answer.warnings)
      warnings.push({ code, message, severity: "warning" });
  }
  return {
    valid: errors.length === 0,
    errors,
    warnings,
    summary: {
      findingsChecked: answer?.summary.findingsChecked ?? 0,
      hostsChecked: answer?.summary.hostsChecked ?? 0,
      findingHostLinksChecked: 0,
    },
  };
}

// The back end's issues followed by the page's, with the page's figures.
export function mergeChecks(
  shown: ReportCheckResult | null,
  page: ReportCheckResult,
): ReportCheckResult {
  const errors = [...(shown?.errors ?? []), ...page.errors];
  return {
    valid: errors.length === 0,
    errors,
    warnings: [...(shown?.warnings ?? []), ...page.warnings],
    summary: page.summary,
  };
}

// The selection kept when the engagement's scans arrive: all of them unless it still names one.
export function keptSelection(selected: string[], listed: { id: string }[]): string[] {
  if (listed.length === 0) return selected;
  const ids = new Set(listed.map((scan) => scan.id));
  if (selected.some((id) => ids.has(id))) return selected;
  return listed.map((scan) => scan.id);
}

const cover = "Cover page with engagement details";
const summary = "Executive summary with severity breakdown";

export const templateSectionSummaries: Record<string, string[]> = {
  vulnerability_assessment: [
    cover,
    summary,
    "Findings summary table with CVSS scores",
    "Detailed findings with descriptions and recommendations",
    "Affected systems per finding",
    "Appendix A: Host inventory table",
  ],
  executive: [cover, summary, "Findings summary table"],
  vulnerabilities_table: [
    cover,
    summary,
    "All vulnerabilities in a single table",
    "CVSS scores and affected hosts per finding",
    "Plugin IDs for each finding",
  ],
  remediation: [
    cover,
    summary,
    "Findings grouped by severity",
    "Recommended remediation actions per finding",
    "Affected systems per finding",
  ],
  findings_by_host: [
    cover,
    summary,
    "Findings organized by host",
    "Severity summary per host",
    "CVSS scores per finding",
  ],
  host_summary_table: [
    cover,
    summary,
    "Host-level severity count table",
    "Critical, High, Medium, Low, and Info counts per host",
  ],
  open_ports_report: [
    cover,
    summary,
    "Open ports organized by host",
    "Port, protocol, and service details",
    "Associated finding per port",
  ],
  actionable_findings: [
    cover,
    summary,
    "Medium and above severity findings only",
    "CVSS scores and affected hosts per finding",
    "Plugin IDs for each finding",
  ],
  highest_cvss: [
    cover,
    summary,
    "Findings sorted by CVSS score descending",
    "Severity and affected hosts per finding",
  ],
  vulnerability_age: [
    cover,
    summary,
    "Findings with first-seen dates",
    "Days present since initial detection",
    "Affected hosts per finding",
  ],
};

export function sectionsOf(templateType: string): string[] {
  return Object.hasOwn(templateSectionSummaries, templateType)
    ? templateSectionSummaries[templateType]!
    : templateSectionSummaries.vulnerability_assessment!;
}
