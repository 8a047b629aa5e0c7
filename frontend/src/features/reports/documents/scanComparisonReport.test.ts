import {
  composeWithNames,
  exportParams,
  type DocumentNames,
} from "../../../testing/standaloneDocuments";
import "../../../testing/newYorkTime";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScanComparison, ScanComparisonItem } from "../../../lib/records";
import { composeScanComparisonReport } from "./scanComparisonReport";

const item = (overrides: Partial<ScanComparisonItem>): ScanComparisonItem => ({
  pluginId: "10001",
  title: "Finding",
  severity: 2,
  hostCount: 2,
  findingId: "f",
  scanId: "s2",
  ...overrides,
});

const emptyComparison: ScanComparison = {
  newScanName: "March",
  prevScanName: "February",
  new: [],
  persistent: [],
  remediated: [],
};

const compose = (data: ScanComparison, names?: DocumentNames) =>
  composeWithNames(composeScanComparisonReport, data, names);

// The value under a label of the cover's metadata rows.
function coverValue(doc: Document, label: string): string | null | undefined {
  const cover = doc.querySelector(".cover-page")!;
  const found = [...cover.querySelectorAll("div")].find(
    (div) => div.children.length === 0 && div.textContent === label,
  );
  return found?.nextElementSibling?.textContent;
}

const texts = (root: ParentNode, selector: string) =>
  [...root.querySelectorAll(selector)].map((e) => e.textContent);

describe("composeScanComparisonReport", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    // 02:00 UTC on 5 March is still the evening of 4 March in New York.
    vi.setSystemTime(new Date("2026-03-05T02:00:00Z"));
  });
  afterEach(() => vi.useRealTimers());

  it("shows 0 everywhere and each section's own message for three empty lists", () => {
    const { html, doc } = compose(emptyComparison);
    expect(html.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(doc.title).toBe("Scan Comparison — Q1 External");
    expect(texts(doc, ".summary-number")).toEqual(["0", "0", "0"]);
    expect(texts(doc, ".summary-label")).toEqual([
      "New Findings",
      "Persistent Findings",
      "Remediated",
    ]);
    for (const label of ["New Findings", "Persistent Findings", "Remediated Findings"])
      expect(coverValue(doc, label)).toBe("0");
    expect(texts(doc, ".empty")).toEqual([
      "No new findings in the latest scan.",
      "No findings appear in both scans.",
      "No findings were remediated between scans.",
    ]);
    expect(doc.querySelector("table")).toBeNull();
  });

  it("fills the cover's rows and dates the document in local time", () => {
    const { doc } = compose({ ...emptyComparison, new: [item({}), item({ findingId: "g" })] });
    expect(
      [
        "Organization",
        "Engagement",
        "Previous Scan",
        "Latest Scan",
        "New Findings",
        "Report Date",
      ].map((label) => coverValue(doc, label)),
    ).toEqual(["Acme", "Q1 External", "February", "March", "2", "4 March 2026"]);
    expect(texts(doc, ".banner-name")).toEqual(["February", "March"]);
  });

  it("writes one row per item: pill, title, plugin id and a host count with its plural", () => {
    const { doc } = compose({
      ...emptyComparison,
      persistent: [
        item({ title: "One host", severity: 4, hostCount: 1, pluginId: "111" }),
        item({ title: null, severity: 7, hostCount: 0, pluginId: "222" }),
      ],
    });
    const section = doc.querySelector('[data-section="persistent"]')!;
    expect(section.querySelector(".count-pill")?.textContent).toBe("2");
    const rows = [...section.querySelectorAll("tbody tr")].map((row) =>
      [...row.querySelectorAll("td")].map((c) => c.textContent),
    );
    expect(rows).toEqual([
      ["Critical", "One host", "111", "1 host"],
      ["Unknown", "Untitled", "222", "0 hosts"],
    ]);
    const unknown = section.querySelectorAll<HTMLElement>(".pill")[1];
    expect(unknown.getAttribute("style")).toContain("background:#f1f5f9");
    expect(texts(section, "th")).toEqual(["Severity", "Finding", "Plugin ID", "Hosts"]);
  });

  it("leaves out the firm block without a firm name, even with a firm logo", () => {
    const { doc } = compose(emptyComparison, { firmLogo: "data:image/png;base64,AAA" });
    expect(doc.querySelector('img[src="data:image/png;base64,AAA"]')).toBeNull();
    expect(exportParams(doc)).toEqual({
      suggestedFilename: "Scan_Comparison.pdf",
      reportTitle: "Scan Comparison",
      clientName: "Acme",
      firmName: "",
      includeFirmDetails: false,
      clientLogo: "",
    });
  });

  it("shows the firm with its logo and the client's logo when given", () => {
    const { doc } = compose(emptyComparison, {
      firm: "Orvanta Labs",
      firmLogo: "data:image/png;base64,AAA",
      clientLogo: "data:image/png;base64,BBB",
    });
    const cover = doc.querySelector(".cover-page")!;
    expect([...cover.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([
      "data:image/png;base64,AAA",
      "data:image/png;base64,BBB",
    ]);
    expect(cover.textContent).toContain("Orvanta Labs");
    expect(exportParams(doc)).toMatchObject({
      firmName: "Orvanta Labs",
      includeFirmDetails: true,
      clientLogo: "data:image/png;base64,BBB",
    });
  });

  it("shows the client's name as the cover badge without a client logo", () => {
    const { doc } = compose(emptyComparison);
    const cover = doc.querySelector(".cover-page")!;
    expect(cover.querySelector("img")).toBeNull();
    expect(texts(cover, "span")).toContain("Acme");
  });

  it("keeps the export block whole and the names literal with </script>, < and &", () => {
    const engagement = 'R&D </script><script>alert("x")</script>';
    const client = "<Acme> & Co";
    const { doc } = compose(
      { ...emptyComparison, prevScanName: "a<b", new: [item({ title: "x </script> & y" })] },
      { engagement, client, firm: "</script>" },
    );
    expect(doc.title).toBe(`Scan Comparison — ${engagement}`);
    expect(coverValue(doc, "Engagement")).toBe(engagement);
    expect(coverValue(doc, "Organization")).toBe(client);
    expect(texts(doc, ".banner-name")[0]).toBe("a<b");
    expect(doc.querySelector(".title")?.textContent).toBe("x </script> & y");
    expect(exportParams(doc)).toMatchObject({ clientName: client, firmName: "</script>" });
  });

  it("counts a missing client name as empty", () => {
    const { doc } = compose(emptyComparison, { client: null });
    expect(exportParams(doc).clientName).toBe("");
    expect(coverValue(doc, "Organization")).toBe("");
  });
});
