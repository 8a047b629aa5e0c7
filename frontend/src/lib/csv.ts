import { invoke } from "./commands";
import { saveFileDialog } from "./shell";

// A cell as the exports hand it over: a text, a number (written as the shortest decimal that reads
// back as the same number) or nothing (an empty cell).
export type CsvCell = string | number | null;

// A spreadsheet runs a cell that starts with one of these as a formula; a text cell that does gets a
// leading apostrophe, which the spreadsheet shows as text and drops.
const formulaLeads = new Set(["=", "+", "-", "@", "\t", "\r"]);

// A field is quoted when it holds a double quote, a comma, a line feed or a carriage return (a bare
// CR ends a row for some readers), with each inner quote doubled; anything else stays as it is.
export function quoteCsvField(field: string): string {
  return /[",\n\r]/.test(field) ? `"${field.replaceAll('"', '""')}"` : field;
}

export function csvCell(cell: CsvCell): string {
  if (cell === null) return "";
  if (typeof cell === "number") return quoteCsvField(String(cell));
  const text = cell.length > 0 && formulaLeads.has(cell[0]) ? `'${cell}` : cell;
  return quoteCsvField(text);
}

// One header row, then the rows in the order given; CR LF between rows, none after the last.
export function composeCsv(header: string[], rows: CsvCell[][]): string {
  return [header, ...rows].map((row) => row.map(csvCell).join(",")).join("\r\n");
}

// A default file name built from a record's name must stay a bare name in the save dialog's folder:
// separators become "-" and a run of dots becomes one dot, so no ".." is left.
export function cleanFileName(name: string): string {
  return name.replace(/[/\\]/g, "-").replace(/\.{2,}/g, ".");
}

// Asks where to save the document and has the back end write it. Resolves with the path once
// written, so the screen can say where the file went, and null when the user cancelled the dialog;
// rejects with the back end's text when the path was refused or the write failed.
export async function exportCsv(
  defaultFileName: string,
  header: string[],
  rows: CsvCell[][],
): Promise<string | null> {
  const contents = composeCsv(header, rows);
  const path = await saveFileDialog({
    defaultPath: cleanFileName(defaultFileName),
    filters: [{ name: "CSV", extensions: ["csv"] }],
  });
  if (!path) return null;
  await invoke("write_csv_export", { path, contents });
  return path;
}
