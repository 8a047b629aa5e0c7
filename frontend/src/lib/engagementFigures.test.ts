import { describe, expect, it } from "vitest";
import { hostsText, reviewFigures, severityBars, trendRows } from "./engagementFigures";
import type { EngagementSummary, SeverityCounts } from "./records";

const counts = (c4: number, c3: number, c2: number, c1: number, c0: number): SeverityCounts => ({
  "4": c4,
  "3": c3,
  "2": c2,
  "1": c1,
  "0": c0,
});

function summary(overrides: Partial<EngagementSummary> = {}): EngagementSummary {
  return {
    totalFindings: 0,
    totalHosts: 0,
    severityCounts: counts(0, 0, 0, 0, 0),
    reviewedCount: 0,
    dismissedCount: 0,
    unreviewedCount: 0,
    scanCount: 0,
    mostRecentScan: null,
    previousScan: null,
    ...overrides,
  };
}

const scan = (severityCounts: Partial<SeverityCounts>) => ({
  id: "s",
  name: "scan",
  createdAt: "2026-01-01T00:00:00+00:00",
  totalFindings: 0,
  severityCounts: severityCounts as SeverityCounts,
});

describe("severityBars", () => {
  it.each([
    { name: "scaled to the largest count", in: counts(10, 5, 0, 0, 1), out: [100, 50, 0, 0, 10] },
    { name: "no findings leave every bar empty", in: counts(0, 0, 0, 0, 0), out: [0, 0, 0, 0, 0] },
    { name: "3 Critical against 6 High", in: counts(3, 6, 0, 0, 0), out: [50, 100, 0, 0, 0] },
    { name: "halves round up", in: counts(1, 8, 0, 0, 0), out: [13, 100, 0, 0, 0] },
    {
      name: "missing keys count as 0",
      in: { "3": 2 } as unknown as SeverityCounts,
      out: [0, 100, 0, 0, 0],
    },
  ])("$name", ({ in: given, out }) => {
    const bars = severityBars(given);
    expect(bars.map((b) => b.key)).toEqual(["4", "3", "2", "1", "0"]);
    expect(bars.map((b) => b.percent)).toEqual(out);
  });
});

describe("reviewFigures", () => {
  it.each([
    {
      name: "one of three reviewed",
      s: { reviewedCount: 1, unreviewedCount: 2, totalFindings: 3 },
      p: 33,
      shares: { unreviewedPercent: 67, dismissedPercent: 0 },
    },
    { name: "nothing at all", s: {}, p: 0, shares: null },
    // The reviewed share leaves dismissed findings out; the other two count them in.
    {
      name: "dismissed only",
      s: { dismissedCount: 4 },
      p: 0,
      shares: { unreviewedPercent: 0, dismissedPercent: 100 },
    },
    {
      name: "mixed totals",
      s: { reviewedCount: 3, unreviewedCount: 1, totalFindings: 4, dismissedCount: 4 },
      p: 75,
      shares: { unreviewedPercent: 13, dismissedPercent: 50 },
    },
  ])("$name", ({ s, p, shares }) => {
    const figures = reviewFigures(summary(s));
    expect(figures.reviewedPercent).toBe(p);
    expect(figures.shares).toEqual(shares);
  });
});

describe("trendRows", () => {
  it("writes a fall with its minus sign, a rise with a plus and no change as an en dash", () => {
    const rows = trendRows(
      summary({
        mostRecentScan: scan({ "4": 1, "3": 3, "2": 4, "1": 0, "0": 7 }),
        previousScan: scan({ "4": 1, "3": 5, "2": 2, "1": 0 }),
      }),
    );
    expect(rows.map((r) => [r.key, r.previous, r.latest, r.text, r.direction])).toEqual([
      ["4", 1, 1, "–", "same"],
      ["3", 5, 3, "-2", "down"],
      ["2", 2, 4, "+2", "up"],
      ["1", 0, 0, "–", "same"],
      ["0", 0, 7, "+7", "up"],
    ]);
  });
});

it.each([
  [0, "0 hosts"],
  [1, "1 host"],
  [2, "2 hosts"],
])("hostsText(%i) is %s", (count, text) => expect(hostsText(count)).toBe(text));
