import { describe, expect, it } from "vitest";
import type { TriageFinding } from "../../../lib/records";
import { triageRow } from "../../../testing/triageRecords";
import { allShownSelected, rowFields, shownRows, tabCounts, toggleAllShown } from "./triageRules";

const rows = [
  triageRow("a", { triageStatus: "false_positive" }),
  triageRow("b", { triageStatus: "accepted_risk" }),
  triageRow("c", { triageStatus: "" }),
  triageRow("d"),
  triageRow("e", { triageStatus: "send_email", originalTitle: "SSL Certificate Expired" }),
  triageRow("f", { triageStatus: "send_email", isDismissed: true }),
  triageRow("g", { consultantTitle: "Open SMB share", pluginId: "ssl-99" }),
];
const ids = (list: TriageFinding[]) => list.map((r) => r.id);

describe("triage rules", () => {
  it.each([
    ["all", "", ["a", "b", "c", "d", "e", "g"]],
    ["untriaged", "", ["c", "d", "g"]],
    ["send_email", "", ["e"]],
    ["open", "", []],
    ["all", "ssl", ["e"]],
    ["all", "smb", ["g"]],
    ["untriaged", "finding ", ["c", "d"]],
    ["all", " ssl", []],
  ])("tab %s with search %j shows %j", (tab, search, shown) => {
    expect(ids(shownRows(rows, tab, search))).toEqual(shown);
  });

  it("counts every row that is not dismissed, whatever the search", () => {
    expect(tabCounts(rows)).toEqual({
      all: 6,
      untriaged: 3,
      open: 0,
      investigating: 0,
      send_email: 1,
      emailed: 0,
      resolved: 0,
    });
  });

  it("ticks the header box only when something is shown and all of it is selected", () => {
    const shown = shownRows(rows, "untriaged", "");
    expect(allShownSelected([], new Set())).toBe(false);
    expect(allShownSelected(shown, new Set(["c", "d"]))).toBe(false);
    expect(allShownSelected(shown, new Set(["a", "c", "d", "g"]))).toBe(true);
    // Replacing drops what is selected but not shown; a full selection empties altogether.
    expect([...toggleAllShown(shown, new Set(["a", "c"]))]).toEqual(["c", "d", "g"]);
    expect([...toggleAllShown(shown, new Set(["a", "c", "d", "g"]))]).toEqual([]);
  });

  it("sends a row's other fields as loaded, an absent status as the empty text", () => {
    const row = triageRow("x", { triagePriority: "high", triageNotes: "n", riskNote: "r" });
    expect(rowFields(row, { assigneeId: "p1" })).toEqual({
      triageStatus: "",
      triagePriority: "high",
      triageNotes: "n",
      riskNote: "r",
      assigneeId: "p1",
    });
  });
});
