import { beforeEach, describe, expect, it } from "vitest";
import type { Scan } from "../lib/records";
import { resetNavigationStore, useNavigationStore, type PageKey } from "./navigationStore";

const store = () => useNavigationStore.getState();
const scan = (id: string) => ({ id, name: id }) as Scan;

describe("navigationStore history", () => {
  beforeEach(resetNavigationStore);

  it("starts on the dashboard with no history", () => {
    expect(store().currentPage).toEqual({ page: "dashboard" });
    expect(store().canGoBack).toBe(false);
    expect(store().canGoForward).toBe(false);
  });

  it("keeps the last 20 entries and walks back to the oldest kept one", () => {
    for (let n = 1; n <= 25; n++) store().navigateTo({ page: `page${n}` as PageKey });
    expect(store().navBackStack).toHaveLength(20);
    for (let n = 0; n < 20; n++) store().navigateBack();
    expect(store().currentPage).toEqual({ page: "page5" });
    expect(store().canGoBack).toBe(false);
    expect(store().navForwardStack).toHaveLength(20);
    store().navigateBack();
    expect(store().currentPage).toEqual({ page: "page5" });
  });

  it("empties the forward history on a new navigation", () => {
    store().navigateTo({ page: "home" });
    store().navigateBack();
    expect(store().canGoForward).toBe(true);
    store().navigateTo({ page: "settings" });
    expect(store().navForwardStack).toEqual([]);
    expect(store().canGoForward).toBe(false);
  });

  it("restores selections but keeps filters when going back and forward", () => {
    store().setFindingsScan(scan("s1"));
    store().navigateTo({ page: "findings", scanId: "s1" });
    store().setFindingsScan(scan("s2"));
    store().setFindingsSearchTerm("ssl");
    store().setFindingsStatusFilter("reviewed");
    store().navigateBack();
    expect(store().currentPage).toEqual({ page: "dashboard" });
    expect(store().findingsScan?.id).toBe("s1");
    expect(store().findingsSearchTerm).toBe("ssl");
    expect(store().findingsStatusFilter).toBe("reviewed");
    store().navigateForward();
    expect(store().currentPage).toEqual({ page: "findings", scanId: "s1" });
    expect(store().findingsScan?.id).toBe("s2");
    expect(store().canGoBack).toBe(true);
    expect(store().canGoForward).toBe(false);
  });

  // What a page keeps in its entry: there again after Back and Forward, and gone with the entry,
  // whether trimmed off the far end of the history or cut off by a new step after Back.
  it("keeps each entry's page values while the entry is in the history", () => {
    const keep = (text: string) => store().setEntryState(store().currentEntry, { text });
    const kept = () => store().entryStates[store().currentEntry]?.text;
    keep("first");
    const first = store().currentEntry;
    store().navigateTo({ page: "home" });
    expect(kept()).toBeUndefined();
    keep("second");
    const second = store().currentEntry;
    store().navigateBack();
    expect(kept()).toBe("first");
    store().navigateForward();
    expect(kept()).toBe("second");
    store().navigateBack();
    store().navigateTo({ page: "settings" });
    expect(store().entryStates[second]).toBeUndefined();
    store().setEntryState(second, { text: "late" });
    expect(store().entryStates[second]).toBeUndefined();
    for (let n = 0; n < 20; n++) store().navigateTo({ page: "home" });
    expect(store().entryStates[first]).toBeUndefined();
    expect(Object.keys(store().entryStates)).toEqual([]);
  });

  it("adds an entry for the page already shown", () => {
    store().navigateTo({ page: "dashboard" });
    expect(store().navBackStack).toHaveLength(1);
    store().navigateBack();
    expect(store().currentPage).toEqual({ page: "dashboard" });
  });

  it("sets the finding navigation list in one go without touching history", () => {
    store().setFindingNavList(["a", "b"], "triage", "s1");
    expect(store()).toMatchObject({
      findingNavList: ["a", "b"],
      findingNavSource: "triage",
      findingNavScanId: "s1",
      canGoBack: false,
    });
  });
});
