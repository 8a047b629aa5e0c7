import { describe, expect, it } from "vitest";
import { composeCsv } from "../../../lib/csv";
import type { ClientContact, LibraryFinding, TriageFinding } from "../../../lib/records";
import { findingSummary } from "../../../testing/findingRecords";
import { libraryCsvHeader, libraryCsvRows } from "../../library/api/libraryCsv";
import { triageCsvHeader, triageCsvRows } from "../../triage/api/triageCsv";
import { findingsCsvHeader, findingsCsvName, findingsCsvRows } from "./findingsCsv";

describe("the findings export", () => {
  it.each([
    [
      "an override to Info over High, with a known status and a whole score",
      findingSummary({
        originalSeverity: 3,
        consultantSeverity: 0,
        triageStatus: "send_email",
        cvssScore: 10,
        isReviewed: true,
      }),
      ["Info", "Original title", "10001", "Send to Client", 10, "", "Yes", "No"],
    ],
    [
      "a status without a label and a decimal score",
      findingSummary({ triageStatus: "later", cvssScore: 7.5, isDismissed: true }),
      ["Medium", "Original title", "10001", "later", 7.5, "", "No", "Yes"],
    ],
    [
      "no titles at all, an unknown severity and no plugin id",
      findingSummary({
        originalTitle: null,
        pluginName: null,
        pluginId: null,
        originalSeverity: 9,
        cveReferences: "CVE-2024-1",
      }),
      ["Unknown", "", "", "", null, "CVE-2024-1", "No", "No"],
    ],
  ])("writes %s", (_case, row, expected) => {
    expect(findingsCsvRows([row])).toEqual([expected]);
  });

  it("composes the expected bytes", () => {
    const row = findingSummary({ consultantTitle: 'Weak "TLS", v1.0', cvssScore: 5.3 });
    expect(composeCsv(findingsCsvHeader, findingsCsvRows([row]))).toBe(
      "Severity,Title,Plugin ID,Triage Status,CVSS,CVEs,Reviewed,Dismissed\r\n" +
        'Medium,"Weak ""TLS"", v1.0",10001,,5.3,,No,No',
    );
  });

  it.each([
    ["External", "findings-External.csv"],
    ["", "findings-export.csv"],
    [null, "findings-export.csv"],
  ])("names the file for the scan %j %j", (name, expected) => {
    expect(findingsCsvName(name)).toBe(expected);
  });
});

const triageRow = (overrides: Partial<TriageFinding>): TriageFinding => ({
  id: "f1",
  scanId: "s1",
  originalTitle: "Original",
  consultantTitle: null,
  originalSeverity: 1,
  consultantSeverity: null,
  triageStatus: null,
  triagePriority: null,
  triageNotes: null,
  riskNote: null,
  emailedAt: null,
  emailedBy: null,
  emailedTo: null,
  isDismissed: false,
  isReviewed: false,
  affectedHostCount: 0,
  pluginId: null,
  assigneeId: null,
  ...overrides,
});

describe("the triage export", () => {
  const contacts = [{ id: "k1", name: "Dana" }] as ClientContact[];

  it.each([
    [
      "stored words as they are, a host count and a known assignee",
      triageRow({
        triageStatus: "send_email",
        triagePriority: "high",
        affectedHostCount: 3,
        assigneeId: "k1",
        pluginId: "22",
      }),
      ["Low", "Original", "22", 3, "send_email", "high", "Dana"],
    ],
    [
      "an assignee who is no longer a contact and no hosts",
      triageRow({ assigneeId: "gone", consultantTitle: "Mine" }),
      ["Low", "Mine", "", "", "", "", ""],
    ],
  ])("writes %s", (_case, row, expected) => {
    expect(triageCsvRows([row], contacts)).toEqual([expected]);
    expect(triageCsvHeader).toHaveLength(expected.length);
  });
});

describe("the library export", () => {
  it("writes every column, empty where nothing is stored", () => {
    const entry: LibraryFinding = {
      id: "l1",
      title: "=HYPERLINK()",
      severity: 4,
      category: null,
      description: "line\nbreak",
      recommendation: null,
      references: "CVE-1",
      triagePriority: "low",
      createdAt: null,
    };
    expect(composeCsv(libraryCsvHeader, libraryCsvRows([entry]))).toBe(
      "Severity,Title,Category,Priority,Description,Recommendation,References\r\n" +
        'Critical,\'=HYPERLINK(),,low,"line\nbreak",,CVE-1',
    );
  });
});
