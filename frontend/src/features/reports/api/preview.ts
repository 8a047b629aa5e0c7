import { invoke, type ArgsOf } from "../../../lib/commands";

// The document last handed to the back end's preview slot; empty text until one was.
export function getReportPreviewHtml(): Promise<string> {
  return invoke("get_report_preview_html");
}

// Asks for a target in the save dialog and prints the document there; answers the saved path, or
// fails with exactly "Save cancelled" when the user cancelled the dialog.
export type PdfExportArgs = ArgsOf<"export_report_pdf">;

export function exportReportPdf(args: PdfExportArgs): Promise<string> {
  return invoke("export_report_pdf", args);
}

// Stops the export under way: its browser is ended and nothing of it is left behind; the export
// then fails with "PDF export cancelled". Answers whether one was running.
export function cancelReportExport(): Promise<boolean> {
  return invoke("cancel_report_export");
}

// Keeps a composed document as the one the preview screen shows next.
export function openReportPreview(htmlContent: string): Promise<null> {
  return invoke("open_report_preview", { htmlContent });
}
