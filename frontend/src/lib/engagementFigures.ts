// The figures that the engagement dashboard shows on the page and prints in its document, worked out
// once from an engagement summary.

import type { EngagementSummary, SeverityCounts } from "./records";

export type SeverityKey = keyof SeverityCounts;

// Severity rows, most severe first.
export const severityRowKeys: readonly SeverityKey[] = ["4", "3", "2", "1", "0"];

// A count that the back end left out counts as none.
export function countOf(counts: Partial<SeverityCounts> | null | undefined, key: SeverityKey) {
  const value = counts?.[key];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// Whole per cent, halves rounded up.
function percent(part: number, whole: number): number {
  return Math.round((part / whole) * 100);
}

// Each row's bar as a share of the largest count; with no findings at all every bar stays empty.
export function severityBars(counts: Partial<SeverityCounts> | null | undefined) {
  const scale = Math.max(1, ...severityRowKeys.map((key) => countOf(counts, key)));
  return severityRowKeys.map((key) => {
    const count = countOf(counts, key);
    return { key, count, percent: percent(count, scale) };
  });
}

// The reviewed share counts reviewed against unreviewed; the unreviewed and dismissed shares count
// against everything found, dismissed findings included, and exist only when there is anything.
export function reviewFigures(summary: EngagementSummary) {
  const reviewed = summary.reviewedCount;
  const unreviewed = summary.unreviewedCount;
  const dismissed = summary.dismissedCount;
  const checked = reviewed + unreviewed;
  const everything = summary.totalFindings + dismissed;
  return {
    reviewedPercent: checked > 0 ? percent(reviewed, checked) : 0,
    shares:
      everything > 0
        ? {
            unreviewedPercent: percent(unreviewed, everything),
            dismissedPercent: percent(dismissed, everything),
          }
        : null,
  };
}

export type TrendDirection = "up" | "down" | "same";

// One row per severity: the previous and the latest scan's counts and the change between them.
export function trendRows(summary: EngagementSummary) {
  return severityRowKeys.map((key) => {
    const previous = countOf(summary.previousScan?.severityCounts, key);
    const latest = countOf(summary.mostRecentScan?.severityCounts, key);
    const delta = latest - previous;
    const direction: TrendDirection = delta > 0 ? "up" : delta < 0 ? "down" : "same";
    // The en dash stands for no change; a rise carries its plus sign, a fall its minus sign.
    const text = delta > 0 ? `+${delta}` : delta < 0 ? String(delta) : "–";
    return { key, previous, latest, delta, direction, text };
  });
}

// "{n} host" with the plural "s" for every count but one.
export function hostsText(count: number): string {
  return `${count} host${count === 1 ? "" : "s"}`;
}
