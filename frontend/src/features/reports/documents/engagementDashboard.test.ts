import {
  composeWithNames,
  exportParams,
  type DocumentNames,
} from "../../../testing/standaloneDocuments";
import "../../../testing/newYorkTime";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngagementSummary, ScanSeveritySummary, SeverityCounts } from "../../../lib/records";
import { composeEngagementDashboard } from "./engagementDashboard";

const counts = (c4: number, c3: number, c2: number, c1: number, c0: number): SeverityCounts => ({
  "4": c4,
  "3": c3,
  "2": c2,
  "1": c1,
  "0": c0,
});

const scan = (name: string, severityCounts: SeverityCounts): ScanSeveritySummary => ({
  id: name,
  name,
  createdAt: "2026-03-01T10:00:00+00:00",
  totalFindings: 0,
  severityCounts,
});

const twoScans: EngagementSummary = {
  totalFindings: 9,
  totalHosts: 4,
  severityCounts: counts(3, 6, 0, 0, 0),
  reviewedCount: 3,
  unreviewedCount: 6,
  dismissedCount: 1,
  scanCount: 2,
  mostRecentScan: scan("March", counts(1, 2, 0, 0, 0)),
  previousScan: scan("February", counts(1, 5, 0, 0, 0)),
};

const empty: EngagementSummary = {
  totalFindings: 0,
  totalHosts: 0,
  severityCounts: counts(0, 0, 0, 0, 0),
  reviewedCount: 0,
  unreviewedCount: 0,
  dismissedCount: 0,
  scanCount: 0,
  mostRecentScan: null,
  previousScan: null,
};

const compose = (data: EngagementSummary, names?: DocumentNames) =>
  composeWithNames(composeEngagementDashboard, data, names);

const texts = (doc: Document, selector: string) =>
  [...doc.querySelectorAll(selector)].map((e) => e.textContent);

describe("composeEngagementDashboard", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    // 02:00 UTC on 5 March is still the evening of 4 March in New York.
    vi.setSystemTime(new Date("2026-03-05T02:00:00Z"));
  });
  afterEach(() => vi.useRealTimers());

  it("is a standalone document titled after the engagement, dated in local time", () => {
    const { html, doc } = compose(twoScans);
    expect(html.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(doc.documentElement.lang).toBe("en");
    expect(doc.title).toBe("Engagement Dashboard — Q1 External");
    expect(doc.querySelector(".generated")?.textContent).toBe("Generated 4 March 2026");
    expect(texts(doc, ".overview-number")).toEqual(["9", "4", "2", "1"]);
  });

  it("scales the bars to the largest count: 3 Critical and 6 High give 50 % and 100 %", () => {
    const { doc } = compose(twoScans);
    const widths = [...doc.querySelectorAll<HTMLElement>(".bar-fill")].map((b) => b.style.width);
    expect(widths).toEqual(["50%", "100%", "0%", "0%", "0%"]);
    expect(texts(doc, ".bar-label")).toEqual(["Critical", "High", "Medium", "Low", "Info"]);
  });

  it("writes the change per severity: a fall in green, no change as an en dash in grey", () => {
    const { doc } = compose(twoScans);
    expect(texts(doc, ".trend th")).toEqual(["Severity", "February", "March", "Delta"]);
    const rows = [...doc.querySelectorAll(".trend tbody tr")];
    const cells = (row: Element) => [...row.querySelectorAll("td")].map((c) => c.textContent);
    expect(cells(rows[0])).toEqual(["Critical", "1", "1", "–"]);
    expect(cells(rows[1])).toEqual(["High", "5", "2", "-3"]);
    const delta = (row: Element) => (row.lastElementChild as HTMLElement).style.color;
    expect(delta(rows[1])).toBe("rgb(22, 163, 74)");
    expect(delta(rows[0])).toBe("rgb(107, 114, 128)");
  });

  it("shows the review shares over everything found, dismissed findings included", () => {
    const { doc } = compose(twoScans);
    expect(doc.querySelector(".progress-line")?.textContent).toBe("Reviewed33%");
    expect(texts(doc, ".chip")).toEqual(["3 Reviewed", "6 Unreviewed", "1 Dismissed"]);
    expect(doc.querySelector(".shares")?.textContent).toBe("60% unreviewed · 10% dismissed");
  });

  it("asks for a second scan instead of a trend with one scan, and fills the rest", () => {
    const { doc } = compose({ ...twoScans, scanCount: 1, previousScan: null });
    expect(doc.querySelector(".trend")).toBeNull();
    expect(doc.querySelector(".no-trend")?.textContent).toBe(
      "Need at least 2 scans for trend comparison.",
    );
    expect(texts(doc, ".overview-number")).toEqual(["9", "4", "1", "1"]);
  });

  it("leaves every bar empty, the share at 0 % and no share line for an empty engagement", () => {
    const { doc } = compose(empty);
    const widths = [...doc.querySelectorAll<HTMLElement>(".bar-fill")].map((b) => b.style.width);
    expect(widths).toEqual(["0%", "0%", "0%", "0%", "0%"]);
    expect(doc.querySelector(".progress-line")?.textContent).toBe("Reviewed0%");
    expect(doc.querySelector(".shares")).toBeNull();
    expect(doc.querySelector(".no-trend")).not.toBeNull();
  });

  it("leaves out the firm and the logos when none are given, and says so in the export block", () => {
    const { doc } = compose(twoScans);
    expect(doc.querySelector("img")).toBeNull();
    expect(doc.querySelector(".firm-name")).toBeNull();
    expect(doc.querySelector(".client-name")?.textContent).toBe("Acme");
    expect(exportParams(doc)).toEqual({
      suggestedFilename: "Engagement_Dashboard.pdf",
      reportTitle: "Engagement Dashboard",
      clientName: "Acme",
      firmName: "",
      includeFirmDetails: false,
      clientLogo: "",
    });
  });

  it("shows the firm and both logos when given, and carries the firm into the PDF", () => {
    const { doc } = compose(twoScans, {
      firm: "Orvanta Labs",
      firmLogo: "data:image/png;base64,AAA",
      clientLogo: "data:image/png;base64,BBB",
    });
    expect([...doc.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([
      "data:image/png;base64,AAA",
      "data:image/png;base64,BBB",
    ]);
    expect(doc.querySelector(".firm-name")?.textContent).toBe("Orvanta Labs");
    expect(exportParams(doc)).toMatchObject({
      firmName: "Orvanta Labs",
      includeFirmDetails: true,
      clientLogo: "data:image/png;base64,BBB",
    });
  });

  it("shows names holding < and & literally and keeps the export block whole with </script>", () => {
    const client = 'A&B <Labs> </script><script>alert("x")</script>';
    const { doc } = compose(
      {
        ...twoScans,
        previousScan: scan("old <scan> & co", counts(0, 0, 0, 0, 0)),
      },
      { engagement: "R&D </script>", client, firm: "</script>Firm" },
    );
    expect(doc.title).toBe("Engagement Dashboard — R&D </script>");
    expect(doc.querySelector(".client-name")?.textContent).toBe(client);
    expect(doc.querySelector(".engagement-name")?.textContent).toBe("R&D </script>");
    expect(texts(doc, ".trend th")[1]).toBe("old <scan> & co");
    expect(exportParams(doc)).toMatchObject({ clientName: client, firmName: "</script>Firm" });
  });

  it("counts a client name that is missing as empty", () => {
    const { doc } = compose(twoScans, { client: null });
    expect(exportParams(doc).clientName).toBe("");
  });
});
