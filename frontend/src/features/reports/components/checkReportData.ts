// The page's own check of the report data it is about to compose, after the back end merged and
// filtered it (the back end's validate_report_data checks the database instead). Pure: data in,
// issues out.

import { present } from "../documents/reportFrame";

export interface ReportCheckIssue {
  code: string;
  message: string;
  severity: "error" | "warning";
  findingId?: string;
}

export interface ReportCheckResult {
  valid: boolean;
  errors: ReportCheckIssue[];
  warnings: ReportCheckIssue[];
  summary: { findingsChecked: number; hostsChecked: number; findingHostLinksChecked: number };
}

// What the check reads. The report data of one scan and of an engagement both fit; every field may
// be missing, as data that went wrong on the way may be.
export interface CheckedFinding {
  id: string;
  pluginId?: string | null;
  pluginName?: string | null;
  originalTitle?: string | null;
  consultantTitle?: string | null;
  originalSeverity: number;
  consultantSeverity?: number | null;
  cvssScore?: number | null;
}

export interface CheckedReportData {
  findings?: readonly CheckedFinding[];
  findingHosts?: Readonly<Record<string, readonly unknown[]>>;
  hosts?: readonly unknown[];
  scan?: { hostCount?: number; findingCount?: number; dismissedCount?: number | null };
  multiScan?: boolean;
  scanNames?: readonly unknown[] | null;
}

// The first title that is there at all; an empty one counts and ends the search.
function firstPresent(...titles: (string | null | undefined)[]): string | undefined {
  return titles.find(present);
}

function outOfRange(severity: number): boolean {
  return severity < 0 || severity > 4;
}

export function checkReportData(data: CheckedReportData): ReportCheckResult {
  const findings = data.findings ?? [];
  const findingHosts = data.findingHosts ?? {};
  const hosts = data.hosts ?? [];
  const errors: ReportCheckIssue[] = [];
  const warnings: ReportCheckIssue[] = [];
  const error = (code: string, message: string, findingId?: string) =>
    errors.push({
      code,
      message,
      severity: "error",
      ...(findingId === undefined ? {} : { findingId }),
    });
  const warning = (code: string, message: string, findingId?: string) =>
    warnings.push({
      code,
      message,
      severity: "warning",
      ...(findingId === undefined ? {} : { findingId }),
    });

  let links = 0;
  for (const finding of findings) {
    const list = Object.hasOwn(findingHosts, finding.id) ? findingHosts[finding.id] : undefined;
    if (!list || list.length === 0) {
      const title =
        firstPresent(finding.consultantTitle, finding.originalTitle, finding.pluginName) ??
        finding.id;
      warning("WARN_NO_AFFECTED_HOSTS", `Finding "${title}" has zero affected hosts`, finding.id);
    } else links += list.length;
  }

  const ids = new Set(findings.map((finding) => finding.id));
  for (const key of Object.keys(findingHosts))
    if (!ids.has(key))
      error(
        "ERR_ORPHANED_FINDING_HOST",
        `findingHosts contains key "${key}" which does not match any finding — possible dedup merge bug`,
        key,
      );

  for (const finding of findings) {
    if (outOfRange(finding.originalSeverity))
      error(
        "ERR_SEVERITY_RANGE",
        `Finding "${finding.id}" has originalSeverity ${finding.originalSeverity} (expected 0-4)`,
        finding.id,
      );
    if (present(finding.consultantSeverity) && outOfRange(finding.consultantSeverity))
      error(
        "ERR_SEVERITY_RANGE",
        `Finding "${finding.id}" has consultantSeverity ${finding.consultantSeverity} (expected 0-4)`,
        finding.id,
      );
  }

  for (const finding of findings) {
    const title = firstPresent(finding.consultantTitle, finding.originalTitle, finding.pluginName);
    if (title === undefined || title.trim() === "")
      warning(
        "WARN_EMPTY_TITLE",
        `Finding "${finding.id}" has no usable title (consultantTitle, originalTitle, and pluginName are all empty)`,
        finding.id,
      );
  }

  // A Map keeps the plugin ids in the order they first appear.
  const perPlugin = new Map<string, number>();
  for (const { pluginId } of findings)
    if (present(pluginId) && pluginId !== "")
      perPlugin.set(pluginId, (perPlugin.get(pluginId) ?? 0) + 1);
  for (const [pluginId, count] of perPlugin)
    if (count > 1)
      error(
        "ERR_DUPLICATE_PLUGIN_ID",
        `Plugin ID "${pluginId}" appears ${count} times in findings array — dedup may have failed`,
      );

  const hostCount = data.scan?.hostCount;
  if (hostCount !== hosts.length)
    warning(
      "WARN_HOST_COUNT_MISMATCH",
      `scan.hostCount is ${hostCount} but hosts array has ${hosts.length} entries`,
    );

  // Merged engagement data has no one finding count to compare with.
  if (data.multiScan !== true) {
    const dismissed = data.scan?.dismissedCount ?? 0;
    const expected = data.scan?.findingCount ?? 0;
    const actual = findings.length + dismissed;
    const diff = Math.abs(expected - actual);
    if (diff > 0 && diff > Math.max(expected * 0.05, 1))
      warning(
        "WARN_FINDING_COUNT_MISMATCH",
        `scan.findingCount is ${expected} but findings (${findings.length}) + dismissed (${dismissed}) = ${actual} (diff: ${diff})`,
      );
  }

  for (const finding of findings) {
    const score = finding.cvssScore;
    if (!present(score)) continue;
    const severity = present(finding.consultantSeverity)
      ? finding.consultantSeverity
      : finding.originalSeverity;
    const title = firstPresent(finding.consultantTitle, finding.originalTitle) ?? finding.id;
    let named: string | null = null;
    if ((severity === 4 || severity === 3) && score < 4.0)
      named = severity === 4 ? "Critical" : "High";
    else if (severity === 0 && score > 7.0) named = "Informational";
    if (named)
      warning(
        "WARN_CVSS_SEVERITY_MISMATCH",
        `Finding "${title}" has severity ${named} but CVSS score is ${score}`,
        finding.id,
      );
  }

  if (data.multiScan === true && (data.scanNames ?? []).length === 0)
    error(
      "ERR_MULTI_SCAN_NO_NAMES",
      "multiScan is true but scanNames is missing or empty — report cannot identify source scans",
    );

  if (findings.length === 0 && hosts.length === 0)
    error(
      "ERR_EMPTY_REPORT",
      "Report data contains zero findings and zero hosts — the generated report would be empty",
    );

  return {
    valid: errors.length === 0,
    errors,
    warnings,
    summary: {
      findingsChecked: findings.length,
      hostsChecked: hosts.length,
      findingHostLinksChecked: links,
    },
  };
}
