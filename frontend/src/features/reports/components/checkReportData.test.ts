import { describe, expect, it } from "vitest";
import { checkReportData, type CheckedFinding, type CheckedReportData } from "./checkReportData";

const link = { ipAddress: "10.0.0.1" };

function finding(id: string, more: Partial<CheckedFinding> = {}): CheckedFinding {
  return {
    id,
    pluginId: `p-${id}`,
    pluginName: `Plugin ${id}`,
    originalTitle: null,
    consultantTitle: null,
    originalSeverity: 2,
    consultantSeverity: null,
    cvssScore: null,
    ...more,
  };
}

// Sound data of n findings, each with one link, over one host; `more` changes what a case is about.
function data(n: number, more: Partial<CheckedReportData> = {}): CheckedReportData {
  const findings = Array.from({ length: n }, (_, i) => finding(`f${i}`));
  return {
    findings,
    findingHosts: Object.fromEntries(findings.map((f) => [f.id, [link]])),
    hosts: [link],
    scan: { hostCount: 1, findingCount: n, dismissedCount: 0 },
    ...more,
  };
}

const codes = (d: CheckedReportData) => {
  const result = checkReportData(d);
  return [...result.errors, ...result.warnings].map((issue) => issue.code);
};

describe("checkReportData", () => {
  it("sound data has no issue and counts what it checked", () => {
    const d = data(2);
    d.findingHosts = { f0: [link, link, link], f1: [link] };
    expect(checkReportData(d)).toEqual({
      valid: true,
      errors: [],
      warnings: [],
      summary: { findingsChecked: 2, hostsChecked: 1, findingHostLinksChecked: 4 },
    });
  });

  it("empty data gives exactly ERR_EMPTY_REPORT; hosts alone are a valid report", () => {
    const empty = checkReportData({
      findings: [],
      findingHosts: {},
      hosts: [],
      scan: { hostCount: 0, findingCount: 0, dismissedCount: 0 },
    });
    expect(empty.valid).toBe(false);
    expect(empty.warnings).toEqual([]);
    expect(empty.errors).toEqual([
      {
        code: "ERR_EMPTY_REPORT",
        severity: "error",
        message:
          "Report data contains zero findings and zero hosts — the generated report would be empty",
      },
    ]);
    expect(checkReportData(data(0)).valid).toBe(true);
  });

  it("tolerates a finding count off by at most 5 % or 1", () => {
    const cases: [string, number, number, number, boolean][] = [
      // expected, findings, dismissed, warns
      ["diff 5 of 100 is within 5 %", 100, 90, 5, false],
      ["diff 6 of 100 is beyond 5 %", 100, 94, 0, true],
      ["diff 2 of 10 is beyond 1", 10, 8, 0, true],
      ["diff 1 never warns", 10, 9, 0, false],
      ["diff 1 of 0 never warns", 0, 1, 0, false],
      ["more findings than expected count as well", 10, 12, 0, true],
      ["equal counts", 40, 30, 10, false],
    ];
    for (const [name, expected, n, dismissed, warns] of cases) {
      const d = data(n, {});
      d.scan = { hostCount: 1, findingCount: expected, dismissedCount: dismissed };
      expect(codes(d).includes("WARN_FINDING_COUNT_MISMATCH"), name).toBe(warns);
    }
    const d = data(94);
    d.scan = { hostCount: 1, findingCount: 100 };
    expect(checkReportData(d).warnings[0]!.message).toBe(
      "scan.findingCount is 100 but findings (94) + dismissed (0) = 94 (diff: 6)",
    );
  });

  it("never compares the finding count of engagement data, and wants its scan names", () => {
    const d = data(2, { multiScan: true, scanNames: [] });
    d.scan = { hostCount: 1, findingCount: 50 };
    expect(codes(d)).toEqual(["ERR_MULTI_SCAN_NO_NAMES"]);
    expect(codes({ ...d, scanNames: undefined })).toEqual(["ERR_MULTI_SCAN_NO_NAMES"]);
    expect(codes({ ...d, scanNames: [{ id: "s1", name: "A" }] })).toEqual([]);
  });

  it("compares CVSS with the effective severity at the bounds", () => {
    const cases: [string, Partial<CheckedFinding>, string | null][] = [
      ["High below 4.0", { originalSeverity: 3, cvssScore: 3.9 }, "High but CVSS score is 3.9"],
      ["High at 4.0", { originalSeverity: 3, cvssScore: 4 }, null],
      ["Critical below 4", { originalSeverity: 4, cvssScore: 0 }, "Critical but CVSS score is 0"],
      [
        "Info above 7.0",
        { originalSeverity: 0, cvssScore: 7.5 },
        "Informational but CVSS score is 7.5",
      ],
      ["Info at 7.0", { originalSeverity: 0, cvssScore: 7 }, null],
      ["no score", { originalSeverity: 4, cvssScore: null }, null],
      [
        "consultant 0 over original 4",
        { originalSeverity: 4, consultantSeverity: 0, cvssScore: 9.8 },
        "Informational but CVSS score is 9.8",
      ],
      ["Medium is never compared", { originalSeverity: 2, cvssScore: 10 }, null],
    ];
    for (const [name, more, message] of cases) {
      const d = data(1);
      d.findings = [finding("f0", { ...more, originalTitle: "Weak TLS" })];
      const issues = checkReportData(d).warnings.filter(
        (w) => w.code === "WARN_CVSS_SEVERITY_MISMATCH",
      );
      expect(
        issues.map((w) => w.message),
        name,
      ).toEqual(message ? [`Finding "Weak TLS" has severity ${message}`] : []);
    }
  });

  it("names a finding by the first title that is there, an empty one included", () => {
    const cases: [string, Partial<CheckedFinding>, string][] = [
      ["consultant title first", { consultantTitle: "C", originalTitle: "O" }, "C"],
      ["then the original", { originalTitle: "O" }, "O"],
      ["then the plugin name", {}, "Plugin f0"],
      [
        "an empty consultant title ends the search",
        { consultantTitle: "", originalTitle: "O" },
        "",
      ],
      ["else the id", { pluginName: null }, "f0"],
    ];
    for (const [name, more, title] of cases) {
      const d = data(1);
      d.findings = [finding("f0", more)];
      d.findingHosts = {};
      expect(checkReportData(d).warnings[0]!.message, name).toBe(
        `Finding "${title}" has zero affected hosts`,
      );
    }
  });

  it("warns of titles that are missing or blank", () => {
    const d = data(3);
    d.findings = [
      finding("f0", { consultantTitle: "  ", originalTitle: "O" }),
      finding("f1", { pluginName: null }),
      finding("f2", { pluginName: "" }),
    ];
    d.findingHosts = { f0: [link], f1: [link], f2: [link] };
    expect(checkReportData(d).warnings).toEqual(
      ["f0", "f1", "f2"].map((id) => ({
        code: "WARN_EMPTY_TITLE",
        severity: "warning",
        findingId: id,
        message: `Finding "${id}" has no usable title (consultantTitle, originalTitle, and pluginName are all empty)`,
      })),
    );
  });

  it("reports errors in the order of the checks, with their ids", () => {
    const d = data(4);
    d.findings = [
      finding("f0", { originalSeverity: 5, consultantSeverity: 7, pluginId: "10" }),
      finding("f1", { originalSeverity: -1, consultantSeverity: null, pluginId: "10" }),
      finding("f2", { consultantSeverity: 4, pluginId: "" }),
      finding("f3", { pluginId: "" }),
    ];
    d.findingHosts = { f0: [link], f1: [link], f2: [link], f3: [link], gone: [link] };
    const result = checkReportData(d);
    expect(result.valid).toBe(false);
    expect(result.errors.map((e) => [e.code, e.findingId, e.message])).toEqual([
      [
        "ERR_ORPHANED_FINDING_HOST",
        "gone",
        'findingHosts contains key "gone" which does not match any finding — possible dedup merge bug',
      ],
      ["ERR_SEVERITY_RANGE", "f0", 'Finding "f0" has originalSeverity 5 (expected 0-4)'],
      ["ERR_SEVERITY_RANGE", "f0", 'Finding "f0" has consultantSeverity 7 (expected 0-4)'],
      ["ERR_SEVERITY_RANGE", "f1", 'Finding "f1" has originalSeverity -1 (expected 0-4)'],
      [
        "ERR_DUPLICATE_PLUGIN_ID",
        undefined,
        'Plugin ID "10" appears 2 times in findings array — dedup may have failed',
      ],
    ]);
  });

  it("warns of a host count that differs from the hosts listed", () => {
    const d = data(1);
    d.scan = { hostCount: 3, findingCount: 1 };
    expect(checkReportData(d).warnings.map((w) => w.message)).toEqual([
      "scan.hostCount is 3 but hosts array has 1 entries",
    ]);
  });

  it("survives data whose lists are missing", () => {
    expect(checkReportData({}).errors.map((e) => e.code)).toEqual(["ERR_EMPTY_REPORT"]);
  });
});
