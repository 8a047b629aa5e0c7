import { describe, expect, it } from "vitest";
import { findingSummary as row } from "../../../testing/findingRecords";
import {
  countFindings,
  filterFindings,
  headerCheckState,
  historyText,
  hostAddress,
  neighbours,
  relativeAge,
  toggleAll,
} from "./findingRules";

const rows = [
  row({ id: "a", originalSeverity: 3, consultantSeverity: 0, cveReferences: "CVE-2021-44228" }),
  row({ id: "b", originalSeverity: 3, isReviewed: true, isDismissed: true }),
  row({ id: "c", originalSeverity: 1, isReviewed: true, pluginId: "ABC-77" }),
  row({ id: "d", originalSeverity: 0, consultantTitle: "Weak Cipher", originalTitle: "Other" }),
];

describe("filterFindings", () => {
  it.each([
    ["nothing", { severity: "", status: "all", search: "" }, ["a", "b", "c", "d"]],
    ["the effective severity Info", { severity: "0", status: "all", search: "" }, ["a", "d"]],
    ["the effective severity High", { severity: "3", status: "all", search: "" }, ["b"]],
    ["unreviewed", { severity: "", status: "unreviewed", search: "" }, ["a", "d"]],
    ["reviewed, dismissed or not", { severity: "", status: "reviewed", search: "" }, ["b", "c"]],
    ["dismissed", { severity: "", status: "dismissed", search: "" }, ["b"]],
    ["a CVE in another case", { severity: "", status: "all", search: "  cve-2021-44228 " }, ["a"]],
    ["a plugin id", { severity: "", status: "all", search: "abc-7" }, ["c"]],
    ["the consultant title", { severity: "", status: "all", search: "weak" }, ["d"]],
    ["not the overridden original title", { severity: "", status: "all", search: "other" }, []],
    ["all three at once", { severity: "0", status: "unreviewed", search: "weak" }, ["d"]],
  ])("by %s", (_case, filters, expected) => {
    expect(filterFindings(rows, filters).map((r) => r.id)).toEqual(expected);
  });
});

it("counts every fetched row by effective severity and marks", () => {
  expect(countFindings(rows)).toEqual({
    bySeverity: { 0: 2, 1: 1, 2: 0, 3: 1, 4: 0 },
    reviewed: 2,
    dismissed: 1,
  });
});

describe("the header checkbox", () => {
  it.each([
    ["no shown rows", [], [], "unchecked"],
    ["none selected", ["a", "b"], [], "unchecked"],
    ["some shown selected", ["a", "b"], ["a"], "mixed"],
    ["only hidden ones selected", ["a", "b"], ["z"], "unchecked"],
    ["every shown one selected, hidden ones too", ["a", "b"], ["a", "b", "z"], "checked"],
  ])("with %s", (_case, shown, selected, expected) => {
    expect(headerCheckState(shown, new Set(selected))).toBe(expected);
  });

  it("empties the whole selection when checked, hidden ids included", () => {
    expect([...toggleAll(["a"], new Set(["a", "z"]))]).toEqual([]);
  });

  it("otherwise selects exactly the shown rows", () => {
    expect([...toggleAll(["a", "b"], new Set(["z", "a"]))]).toEqual(["a", "b"]);
  });
});

describe("neighbours", () => {
  it.each([
    ["the first", ["a", "b", "c"], "a", null, "b", "1 of 3"],
    ["a middle one", ["a", "b", "c"], "b", "a", "c", "2 of 3"],
    ["the last", ["a", "b", "c"], "c", "b", null, "3 of 3"],
    ["one not in the list", ["a", "b"], "x", null, "a", "— of —"],
    ["one with an empty list", [], "x", null, null, "— of —"],
  ])("of %s", (_case, list, id, previous, next, counter) => {
    expect(neighbours(list, id)).toEqual({ previous, next, counter });
  });
});

it.each([
  [{ ipAddress: "10.0.0.1", port: "443", protocol: "tcp" }, "10.0.0.1:443"],
  [{ ipAddress: "10.0.0.1", port: "0", protocol: "udp" }, "10.0.0.1 (udp)"],
  [{ ipAddress: null, hostname: "web", port: null, protocol: null }, "web"],
  [{ ipAddress: null, hostname: null, port: "22", protocol: null }, "unknown:22"],
])("writes the host %j as %j", (host, expected) => {
  expect(
    hostAddress({ hostname: null, fqdn: null, operatingSystem: null, serviceName: null, ...host }),
  ).toBe(expected);
});

describe("historyText", () => {
  const contacts = [{ id: "k1", name: "Dana" }] as never[];
  it.each([
    [
      { eventType: "status_change", oldValue: "send_email", newValue: null },
      "Status changed from send email to none",
    ],
    [
      { eventType: "priority_change", oldValue: "", newValue: "high" },
      "Priority changed from none to high",
    ],
    [{ eventType: "assignee_change", oldValue: null, newValue: "k1" }, "Assigned to Dana"],
    [{ eventType: "assignee_change", oldValue: null, newValue: "k9" }, "Assigned to k9"],
    [{ eventType: "assignee_change", oldValue: "k1", newValue: "" }, "Assignee removed"],
    [{ eventType: "email_sent", oldValue: null, newValue: null }, "Email sent to client"],
    [{ eventType: "email_sent", oldValue: null, newValue: "a@b.c" }, "Email sent to a@b.c"],
    [{ eventType: "some_new_event", oldValue: null, newValue: null }, "some new event"],
  ])("writes %j", (entry, expected) => {
    expect(historyText(entry, contacts)).toBe(expected);
  });
});

describe("relativeAge", () => {
  const now = new Date("2026-03-31T12:00:00Z");
  const ago = (minutes: number) =>
    new Date(now.getTime() - minutes * 60_000).toISOString().slice(0, 19).replace("T", " ");
  it.each([
    [0.5, "just now"],
    [-30, "just now"],
    [59, "59m ago"],
    [60, "1h ago"],
    [60 * 24 - 1, "23h ago"],
    [60 * 24 * 29, "29d ago"],
  ])("of an entry %d minutes old", (minutes, expected) => {
    expect(relativeAge(ago(minutes), now)).toBe(expected);
  });

  it("is the local date from 30 days on", () => {
    const stamp = ago(60 * 24 * 30);
    expect(relativeAge(stamp, now)).toBe(
      new Date(`${stamp.replace(" ", "T")}Z`).toLocaleDateString(),
    );
  });
});
