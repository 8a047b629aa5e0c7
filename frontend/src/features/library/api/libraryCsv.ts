import { severityStyle } from "../../../components/statusStyles";
import { exportCsv, type CsvCell } from "../../../lib/csv";
import type { LibraryFinding } from "../../../lib/records";

export const libraryCsvHeader = [
  "Severity",
  "Title",
  "Category",
  "Priority",
  "Description",
  "Recommendation",
  "References",
];

export function libraryCsvRows(entries: LibraryFinding[]): CsvCell[][] {
  return entries.map((entry) => [
    severityStyle(entry.severity).label,
    entry.title,
    entry.category ?? "",
    entry.triagePriority ?? "",
    entry.description ?? "",
    entry.recommendation ?? "",
    entry.references ?? "",
  ]);
}

// The entries the library screen lists, in its order.
export function exportLibraryCsv(entries: LibraryFinding[]): Promise<string | null> {
  return exportCsv("finding-library.csv", libraryCsvHeader, libraryCsvRows(entries));
}
