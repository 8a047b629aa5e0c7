import { describe, expect, expectTypeOf, it } from "vitest";
import { compareRecordTables, parseRecordListing, recordKeyPaths } from "../testing/recordTables";
import type { RecordOf } from "./commands";
import {
  listOf,
  mapOf,
  nullable,
  record,
  value,
  type ActivityItem,
  type EmailQueueItem,
  type EngagementReportData,
  type EngagementSummary,
  type ReportData,
  type ScanSeveritySummary,
  type Settings,
  type TriageFinding,
} from "./records";

describe("the record declarations", () => {
  it("derive the record types from the declarations", () => {
    expectTypeOf<RecordOf<"get_settings">>().toEqualTypeOf<Settings>();
    expectTypeOf<Settings>().toEqualTypeOf<Record<string, string>>();
    expectTypeOf<RecordOf<"get_library_categories">>().toEqualTypeOf<string[]>();
    expectTypeOf<RecordOf<"get_email_queue">>().toEqualTypeOf<EmailQueueItem[]>();
    expectTypeOf<EmailQueueItem>().toMatchTypeOf<TriageFinding>();
    expectTypeOf<EmailQueueItem["assigneeEmail"]>().toEqualTypeOf<string | null>();
    expectTypeOf<TriageFinding["isDismissed"]>().toEqualTypeOf<boolean>();
    expectTypeOf<TriageFinding["affectedHostCount"]>().toEqualTypeOf<number>();
    expectTypeOf<EngagementSummary["mostRecentScan"]>().toEqualTypeOf<ScanSeveritySummary | null>();
    expectTypeOf<ScanSeveritySummary["severityCounts"]>().toEqualTypeOf<
      Record<"0" | "1" | "2" | "3" | "4", number>
    >();
    expectTypeOf<ActivityItem["type"]>().toEqualTypeOf<"email_sent" | "scan_imported">();
    expectTypeOf<EngagementReportData>().toMatchTypeOf<ReportData>();
    expectTypeOf<EngagementReportData["multiScan"]>().toEqualTypeOf<true>();
    expectTypeOf<ReportData["findingHosts"]>().toEqualTypeOf<
      Record<string, ReportData["findingHosts"][string]>
    >();
    expectTypeOf<
      RecordOf<"parse_nessus_file">["findings"][number]["affected_hosts"]
    >().toEqualTypeOf<[string, string, string, string][]>();
  });
});

describe("key paths of a declaration", () => {
  const host = record({ ip: "string?", port: "string" });
  it.each([
    [
      "a record's keys in byte order",
      record({ b: "number", a: "string?", B: "bool" }),
      ["B", "a", "b"],
    ],
    ["a list's element's keys", listOf(host), ["ip", "port"]],
    [
      "a nested record",
      record({ hosts: listOf(host), id: "string" }),
      ["hosts.ip", "hosts.port", "id"],
    ],
    ["a nullable record", record({ latest: nullable(host) }), ["latest.ip", "latest.port"]],
    ["a map of records", record({ byId: mapOf(listOf(host)) }), ["byId.*.ip", "byId.*.port"]],
    ["a map of plain values", mapOf("string"), ["*"]],
    ["plain values", "strings", []],
    ["typed plain values", record({ kind: value<"a" | "b">(), tags: "strings" }), ["kind", "tags"]],
    ["sorted as texts", record({ "a-b": "string", a: host }), ["a-b", "a.ip", "a.port"]],
  ] as const)("are %s", (_case, spec, paths) => {
    expect(recordKeyPaths(spec)).toEqual(paths);
  });
});

describe("comparing record tables", () => {
  const page = parseRecordListing(
    [
      "get_finding affectedHosts.ipAddress affectedHosts.port id originalTitle",
      "get_settings *",
      "get_library_categories",
    ].join("\n"),
  );

  it.each([
    [
      "a renamed key",
      "get_finding affectedHosts.ipAddress affectedHosts.port id originaltitle",
      "get_finding: keys differ: page only originalTitle, back end only originaltitle",
    ],
    [
      "a renamed key of a nested record",
      "get_finding affectedHosts.ip affectedHosts.port id originalTitle",
      "get_finding: keys differ: page only affectedHosts.ipAddress, back end only affectedHosts.ip",
    ],
    [
      "a missing key",
      "get_finding affectedHosts.ipAddress affectedHosts.port id",
      "get_finding: keys differ: page only originalTitle, back end only (none)",
    ],
    [
      "a map that became a record",
      "get_settings firmName",
      "get_settings: keys differ: page only *, back end only firmName",
    ],
    [
      "a list of texts that became records",
      "get_library_categories name",
      "get_library_categories: keys differ: page only (none), back end only name",
    ],
  ])("names %s", (_case, changedLine, difference) => {
    const name = changedLine.split(" ")[0];
    const backEnd = page.map((row) =>
      row.name === name ? parseRecordListing(changedLine)[0] : row,
    );
    expect(compareRecordTables(page, backEnd)).toEqual([difference]);
  });

  it("names commands that only one side has", () => {
    const backEnd = [...page.slice(1), ...parseRecordListing("get_scans id name")];
    expect(compareRecordTables(page, backEnd)).toEqual([
      "get_finding: a JSON command on the page but not in the back end's records",
      "get_scans: in the back end's records but not a JSON command on the page",
    ]);
  });

  it.each([
    ["a double blank", "get_scans  id"],
    ["no command name", " id"],
    ["an empty key", "get_scans id..name"],
    ["a key of other characters", "get_scans id-name"],
  ])("refuses a line with %s", (_case, line) => {
    expect(() => parseRecordListing(line)).toThrow("line 1 of the back end's record list");
  });
});
