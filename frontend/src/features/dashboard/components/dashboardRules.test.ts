import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActivityItem } from "../../../lib/records";
import {
  activityTarget,
  counted,
  formatRelativeTime,
  severityRows,
  triageRows,
} from "./dashboardRules";

describe("formatRelativeTime", () => {
  const now = new Date("2026-03-31T12:00:00Z");
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
  const second = 1000;
  const minute = 60 * second;
  const hour = 60 * minute;
  const day = 24 * hour;

  it.each([
    ["30 seconds", ago(30 * second), "just now"],
    ["in the future", ago(-5 * minute), "just now"],
    ["1 minute", ago(minute), "1m ago"],
    ["59 minutes 59 seconds", ago(59 * minute + 59 * second), "59m ago"],
    ["60 minutes", ago(60 * minute), "1h ago"],
    ["23 hours 59 minutes", ago(23 * hour + 59 * minute), "23h ago"],
    ["24 hours", ago(day), "1d ago"],
    ["29 days 23 hours", ago(29 * day + 23 * hour), "29d ago"],
    ["30 days", ago(30 * day), new Date(ago(30 * day)).toLocaleDateString()],
  ])("%s old reads %s", (_, time, expected) => {
    expect(formatRelativeTime(time)).toBe(expected);
  });

  it("shows a text that is no time as it is", () => {
    expect(formatRelativeTime("yesterday")).toBe("yesterday");
  });
});

describe("breakdowns", () => {
  it("scales the severity bars to the largest count, Critical first", () => {
    const rows = severityRows({ "4": 5, "3": 0, "2": 10, "1": 0, "0": 0 });
    expect(rows.map((r) => [r.label, r.count, r.percent])).toEqual([
      ["Critical", 5, 50],
      ["High", 0, 0],
      ["Medium", 10, 100],
      ["Low", 0, 0],
      ["Info", 0, 0],
    ]);
  });

  it("leaves every bar empty when nothing is counted, and reads a missing key as 0", () => {
    const rows = severityRows({ "4": 0 } as never);
    expect(rows.map((r) => [r.count, r.percent])).toEqual(Array(5).fill([0, 0]));
    const triage = triageRows({ untriaged: 0, investigating: 0, send_email: 0, emailed: 0 });
    expect(triage.map((r) => r.percent)).toEqual([0, 0, 0, 0]);
  });

  it("lists the triage rows in their fixed order with their labels", () => {
    const rows = triageRows({ untriaged: 8, investigating: 2, send_email: 4, emailed: 1 });
    expect(rows.map((r) => [r.label, r.count, r.percent])).toEqual([
      ["Untriaged", 8, 100],
      ["Investigating", 2, 25],
      ["Send to Client", 4, 50],
      ["Emailed", 1, 12.5],
    ]);
    // The bar is the label's own colour at half strength.
    for (const row of rows) expect(row.barColor).toContain(row.labelColor);
  });
});

describe("plurals and activity targets", () => {
  it.each([
    [1, "finding", "1 finding"],
    [0, "finding", "0 findings"],
    [2, "host", "2 hosts"],
  ])("%i %s", (count, noun, expected) => expect(counted(count, noun)).toBe(expected));

  const item: ActivityItem = {
    type: "scan_imported",
    description: "Scan External imported for Acme",
    timestamp: "2026-03-31T11:00:00Z",
    scanId: "s1",
    engagementId: "e1",
    clientId: "c1",
  };

  it.each([
    ["all three ids", {}, { clientId: "c1", engagementId: "e1", scanId: "s1" }],
    ["no scan", { scanId: "" }, null],
    ["no engagement", { engagementId: "" }, null],
    ["no client", { clientId: "" }, null],
  ])("an item with %s", (_, change, expected) => {
    expect(activityTarget({ ...item, ...change })).toEqual(expected);
  });
});
