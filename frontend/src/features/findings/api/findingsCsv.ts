import {
  displayTitle,
  effectiveSeverity,
  severityStyle,
  triageStatusLabels,
} from "../../../components/statusStyles";
import { exportCsv, type CsvCell } from "../../../lib/csv";
import type { FindingSummary } from "../../../lib/records";

export const findingsCsvHeader = [
  "Severity",
  "Title",
  "Plugin ID",
  "Triage Status",
  "CVSS",
  "CVEs",
  "Reviewed",
  "Dismissed",
];

// A status word the table knows is written as its label, any other as it is.
function statusCell(status: string | null): string {
  if (!status) return "";
  return Object.hasOwn(triageStatusLabels, status) ? triageStatusLabels[status].label : status;
}

const yesNo = (flag: boolean) => (flag ? "Yes" : "No");

export function findingsCsvRows(rows: FindingSummary[]): CsvCell[][] {
  return rows.map((row) => [
    severityStyle(effectiveSeverity(row)).label,
    displayTitle(row, ""),
    row.pluginId ?? "",
    statusCell(row.triageStatus),
    row.cvssScore,
    row.cveReferences ?? "",
    yesNo(row.isReviewed),
    yesNo(row.isDismissed),
  ]);
}

export function findingsCsvName(scanName: string | null | undefined): string {
  return `findings-${scanName || "export"}.csv`;
}

// The rows the findings list shows, in its order.
export function exportFindingsCsv(
  scanName: string | null | undefined,
  rows: FindingSummary[],
): Promise<string | null> {
  return exportCsv(findingsCsvName(scanName), findingsCsvHeader, findingsCsvRows(rows));
}
