import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { EngagementSummary, ScanSeveritySummary } from "../../../lib/records";
import { EngagementDashboardPanel } from "./EngagementDashboardPanel";

const scanSummary = (id: string, counts: Record<string, number>): ScanSeveritySummary =>
  ({
    id,
    name: id,
    createdAt: "",
    totalFindings: 0,
    severityCounts: counts,
  }) as ScanSeveritySummary;

const base: EngagementSummary = {
  totalFindings: 16,
  totalHosts: 7,
  severityCounts: { "4": 10, "3": 5, "2": 0, "1": 0, "0": 1 },
  reviewedCount: 1,
  unreviewedCount: 2,
  dismissedCount: 4,
  scanCount: 2,
  mostRecentScan: scanSummary("s2", { "3": 3 }),
  previousScan: scanSummary("s1", { "3": 5 }),
};

function show(
  summary: EngagementSummary,
  props: Partial<Parameters<typeof EngagementDashboardPanel>[0]> = {},
) {
  const onToggle = vi.fn();
  render(<EngagementDashboardPanel summary={summary} isExpanded onToggle={onToggle} {...props} />);
  return onToggle;
}

const bars = () => screen.getAllByTestId("severity-bar").map((bar) => bar.style.width);

describe("EngagementDashboardPanel", () => {
  it("shows the four blocks only while expanded and asks the page to toggle", () => {
    const onToggle = show(base, { isExpanded: false });
    const head = screen.getByRole("button", { name: /Engagement Dashboard/ });
    expect(head).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByText("Severity Breakdown")).toBeNull();
    fireEvent.click(head);
    expect(onToggle).toHaveBeenCalledOnce();
  });

  it("scales the bars to the largest count and mutes the counts of 0", () => {
    show(base);
    expect(bars()).toEqual(["100%", "50%", "0%", "0%", "10%"]);
    const medium = within(screen.getByTestId("severity-row-2")).getByText("0");
    expect(medium.style.color).toBe("var(--color-fg-muted)");
    const critical = within(screen.getByTestId("severity-row-4")).getByText("10");
    expect(critical.style.color).toBe("var(--color-red-300)");
  });

  it("leaves every bar empty and every count muted without findings, and shows 0%", () => {
    show({
      ...base,
      severityCounts: { "4": 0, "3": 0, "2": 0, "1": 0, "0": 0 },
      reviewedCount: 0,
      unreviewedCount: 0,
    });
    expect(bars()).toEqual(["0%", "0%", "0%", "0%", "0%"]);
    for (const key of ["4", "3", "2", "1", "0"])
      expect(within(screen.getByTestId(`severity-row-${key}`)).getByText("0").style.color).toBe(
        "var(--color-fg-muted)",
      );
    expect(screen.getByText("0%")).toBeInTheDocument();
  });

  it("shows the reviewed share and leads each chip to its filter", () => {
    const onFilterNavigate = vi.fn();
    show(base, { onFilterNavigate });
    expect(screen.getByText("33%")).toBeInTheDocument();
    expect(screen.getByTestId("review-bar").style.width).toBe("33%");
    for (const [label, filter] of [
      ["1 Reviewed", "reviewed"],
      ["2 Unreviewed", "unreviewed"],
      ["4 Dismissed", "dismissed"],
    ]) {
      fireEvent.click(screen.getByRole("button", { name: label }));
      expect(onFilterNavigate).toHaveBeenLastCalledWith(filter);
    }
  });

  it("keeps the chips inert without a way to the findings", () => {
    show(base);
    expect(screen.queryByRole("button", { name: "1 Reviewed" })).toBeNull();
    expect(screen.getAllByTestId("review-chip")).toHaveLength(3);
  });

  it("writes the change between the two newest scans in their colours", () => {
    show(base);
    const high = within(screen.getByTestId("trend-row-3"));
    expect(screen.getByTestId("trend-row-3")).toHaveTextContent("High53-2");
    expect(high.getByText("-2").style.color).toBe("var(--color-green-200)");
    const same = within(screen.getByTestId("trend-row-4")).getByText("–");
    expect(same.style.color).toBe("var(--color-fg-muted)");
  });

  it("shows the hint line instead of the table with a single scan", () => {
    show({ ...base, previousScan: null });
    expect(
      screen.getByText("Load additional scan data to view trending information."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("gives the totals with their notes", () => {
    show(base);
    expect(screen.getAllByTestId("overview-figure").map((f) => f.textContent)).toEqual([
      "16Findingsexcl. dismissed",
      "7Hostsacross all scans",
      "2Scansimported",
      "4Dismissedfindings",
    ]);
  });
});
