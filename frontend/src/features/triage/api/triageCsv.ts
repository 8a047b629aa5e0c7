import { effectiveSeverity, severityStyle } from "../../../components/statusStyles";
import { exportCsv, type CsvCell } from "../../../lib/csv";
import type { ClientContact, TriageFinding } from "../../../lib/records";

export const triageCsvHeader = [
  "Severity",
  "Title",
  "Plugin ID",
  "Hosts",
  "Status",
  "Priority",
  "Assignee",
];

// The stored status and priority words go out as they are; an assignee is named by the loaded
// contacts, and one that is no longer among them leaves the cell empty.
export function triageCsvRows(rows: TriageFinding[], contacts: ClientContact[]): CsvCell[][] {
  const names = new Map(contacts.map((contact) => [contact.id, contact.name]));
  return rows.map((row) => [
    severityStyle(effectiveSeverity(row)).label,
    row.consultantTitle || row.originalTitle || "",
    row.pluginId ?? "",
    row.affectedHostCount > 0 ? row.affectedHostCount : "",
    row.triageStatus ?? "",
    row.triagePriority ?? "",
    (row.assigneeId && names.get(row.assigneeId)) || "",
  ]);
}

// The rows the triage screen shows, in its order.
export function exportTriageCsv(
  scanName: string,
  rows: TriageFinding[],
  contacts: ClientContact[],
): Promise<string | null> {
  return exportCsv(`triage-${scanName}.csv`, triageCsvHeader, triageCsvRows(rows, contacts));
}
