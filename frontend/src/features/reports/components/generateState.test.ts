import { describe, expect, it } from "vitest";
import { generateReducer, initialGenerateState, type GenerateEvent } from "./generateState";

const run = (events: GenerateEvent[]) => events.reduce(generateReducer, initialGenerateState());

describe("generateReducer", () => {
  it("applies the stored options once per visit", () => {
    const state = run([
      { type: "storedOptions", settings: { includeInfo: "false" }, scanId: null },
      {
        type: "storedOptions",
        settings: { includeInfo: "true", includeWatermark: "true" },
        scanId: null,
      },
    ]);
    expect(state.applied).toBe(true);
    expect(state.choices.includes.includeInfo).toBe(false);
    expect(state.choices.watermarkOn).toBe(false);
  });

  it("keeps the scans in the order they were ticked, and the selection while it names one", () => {
    const listed = [{ id: "a" }, { id: "b" }, { id: "c" }];
    const ticked = run([
      { type: "scansListed", listed },
      { type: "toggleScan", scanId: "b" },
      { type: "toggleScan", scanId: "b" },
      { type: "selectAll", ids: [] },
      { type: "toggleScan", scanId: "c" },
      { type: "toggleScan", scanId: "a" },
    ]);
    expect(ticked.selected).toEqual(["c", "a"]);
    // The same list arriving again changes nothing, so nothing draws again.
    expect(generateReducer(ticked, { type: "scansListed", listed })).toBe(ticked);
    // A list that no longer holds any of them selects all of it.
    expect(
      generateReducer(ticked, { type: "scansListed", listed: [{ id: "d" }] }).selected,
    ).toEqual(["d"]);
  });

  it("drops the shown result and its dismissal when the scope changes, not the expansion", () => {
    const state = run([
      {
        type: "result",
        result: {
          valid: true,
          errors: [],
          warnings: [],
          summary: { findingsChecked: 1, hostsChecked: 1, findingHostLinksChecked: 0 },
        },
      },
      { type: "dismiss", dismissed: true },
      { type: "toggleExpanded" },
      { type: "scopeChanged" },
    ]);
    expect(state.result).toBeNull();
    expect(state.dismissed).toBe(false);
    expect(state.expanded).toBe(false);
  });
});
