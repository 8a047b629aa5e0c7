import {
  triagePriorityChoices,
  triageStatusChoicesAfterEmpty,
} from "../../../components/statusStyles";
import type { TriageFinding } from "../../../lib/records";
import type { BulkChoices, TriageFields } from "../api/triage";

// The status tabs, in order; "false_positive" and "accepted_risk" show under "All" only.
export const triageStatusTabs = [
  { key: "all", label: "All" },
  { key: "untriaged", label: "Untriaged" },
  { key: "open", label: "Open" },
  { key: "investigating", label: "Investigating" },
  { key: "send_email", label: "Send to Client" },
  { key: "emailed", label: "Emailed" },
  { key: "resolved", label: "Resolved" },
];

export const triageStatusChoices = [
  { value: "", label: "Untriaged" },
  ...triageStatusChoicesAfterEmpty,
];

export { triagePriorityChoices };

export { addAssigneeValue } from "../../../components/AssigneeOptions";

// The title a row shows: the consultant's own, else the scanner's.
export const rowTitle = (row: TriageFinding) =>
  row.consultantTitle || row.originalTitle || "Untitled Finding";

function inTab(row: TriageFinding, tab: string): boolean {
  if (tab === "all") return true;
  if (tab === "untriaged") return !row.triageStatus;
  return row.triageStatus === tab;
}

// The rows shown, in the fetched order: never a dismissed one; the tab's; and, for a search term,
// those whose title holds it, whatever the case. The term is not trimmed, and the plugin id is not
// searched.
export function shownRows(rows: TriageFinding[], tab: string, search: string): TriageFinding[] {
  const term = search.toLowerCase();
  return rows.filter(
    (row) =>
      !row.isDismissed &&
      inTab(row, tab) &&
      (term === "" ||
        (row.consultantTitle || row.originalTitle || "").toLowerCase().includes(term)),
  );
}

// Each tab's count over every row that is not dismissed, whatever the search.
export function tabCounts(rows: TriageFinding[]): Record<string, number> {
  const kept = rows.filter((row) => !row.isDismissed);
  return Object.fromEntries(
    triageStatusTabs.map((tab) => [tab.key, kept.filter((row) => inTab(row, tab.key)).length]),
  );
}

// The header box is ticked when something is shown and all of it is selected; a click then empties
// the whole selection, else the selection becomes exactly the shown rows.
export function allShownSelected(shown: TriageFinding[], selected: ReadonlySet<string>): boolean {
  return shown.length > 0 && shown.every((row) => selected.has(row.id));
}

export function toggleAllShown(
  shown: TriageFinding[],
  selected: ReadonlySet<string>,
): ReadonlySet<string> {
  return allShownSelected(shown, selected) ? new Set() : new Set(shown.map((row) => row.id));
}

// The bulk bar's first choice in each select: leave that field of every selected row as it is.
export const noChangeValue = "__no_change__";

export const noBulkChoices: BulkChoices = { status: null, priority: null, assignee: null };

export const bulkChoiceMade = (bulk: BulkChoices) =>
  bulk.status !== null || bulk.priority !== null || bulk.assignee !== null;

// What a bulk apply stores for a selected row: the fields chosen in the bar, and the rest (always the
// notes and the risk note) as the row was last loaded.
export function bulkFields(row: TriageFinding, bulk: BulkChoices): TriageFields {
  const change: Partial<TriageFields> = {};
  if (bulk.status !== null) change.triageStatus = bulk.status;
  if (bulk.priority !== null) change.triagePriority = bulk.priority === "" ? null : bulk.priority;
  if (bulk.assignee !== null) change.assigneeId = bulk.assignee === "" ? null : bulk.assignee;
  return rowFields(row, change);
}

// A row's triage fields as last loaded, with one of them changed.
export function rowFields(row: TriageFinding, change: Partial<TriageFields> = {}): TriageFields {
  return {
    triageStatus: row.triageStatus ?? "",
    triagePriority: row.triagePriority,
    triageNotes: row.triageNotes,
    riskNote: row.riskNote,
    assigneeId: row.assigneeId,
    ...change,
  };
}
