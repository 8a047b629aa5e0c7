import { useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../../../components/Button";
import { ElapsedTime } from "../../../components/ElapsedTime";
import { errorText, failureMessage } from "../../../lib/commands";
import { frontendLog } from "../../../lib/log";
import {
  cancelReportExport,
  exportReportPdf,
  getReportPreviewHtml,
  type PdfExportArgs,
} from "../api/preview";
import {
  documentMarkup,
  previewPieces,
  readExportParams,
  withPreviewOverrides,
  withReportPolicy,
} from "./previewDocument";

export { withPreviewOverrides } from "./previewDocument";

const unreachable = "Cannot access report content. Please close and reopen the preview.";

// The answers that mean the user stopped the export: the save dialog cancelled, or Cancel pressed.
const stoppedByUser = new Set(["Save cancelled", "PDF export cancelled"]);

// What the export parameters block carries besides the markup, passed on as the block holds them.
const exportParamKeys = [
  "suggestedFilename",
  "reportTitle",
  "clientName",
  "firmName",
  "includeFirmDetails",
  "clientLogo",
] as const;

function exportArgs(htmlContent: string, params: Record<string, unknown>) {
  const args: Record<string, unknown> = { htmlContent };
  for (const key of exportParamKeys) args[key] = params[key];
  return args as PdfExportArgs;
}

// Writes the document into the frame's own document piece by piece, one piece after each frame drawn,
// so that the first sheet shows at once and the rest comes in while the window goes on drawing.
// `finish` writes what is left at once; `stop` leaves the rest unwritten (the preview is gone).
function streamInto(doc: Document, text: string, whole: () => void) {
  const pieces = previewPieces(text);
  let next = 0;
  let stopped = false;
  let frameRequest = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const finish = () => {
    if (stopped) return;
    while (next < pieces.length) doc.write(pieces[next++]);
    stopped = true;
    doc.close();
    whole();
  };
  const step = () => {
    if (stopped) return;
    doc.write(pieces[next++]);
    if (next === pieces.length) finish();
    else frameRequest = requestAnimationFrame(() => (timer = setTimeout(step, 0)));
  };
  doc.open();
  step();
  return {
    finish,
    stop: () => {
      stopped = true;
      cancelAnimationFrame(frameRequest);
      clearTimeout(timer);
    },
  };
}

// The document given, or else the one last handed to the back end's preview slot, shown in a frame,
// with its export to PDF.
// The frame is sandboxed without scripts: the document's own scripts never run, while the page, of
// the same origin, can still write the document into it and read it back for the export. The
// document carries the report policy, so that it loads nothing from outside either. A large report
// comes into the frame in pieces (busy until the last is in); Export PDF first writes in what is left,
// so that it always sends the whole document.
export function ReportPreview({
  reportTitle,
  document,
  onBack,
}: {
  reportTitle: string;
  document?: string;
  onBack: () => void;
}) {
  const [html, setHtml] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [label, setLabel] = useState<string | null>(null);
  // Why the last export failed; shown beside the button until the next export starts.
  const [failure, setFailure] = useState<string | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const frame = useRef<HTMLIFrameElement>(null);
  // Set at once, so that a second press before the next render is still ignored.
  const busy = useRef(false);
  const labelTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // The document is read once per showing, also when the effect runs twice in development.
  const loading = useRef<Promise<string> | null>(null);
  // Writes the rest of the document into the frame at once; null once the whole is in.
  const finishWriting = useRef<(() => void) | null>(null);
  const [whole, setWhole] = useState(false);

  useEffect(() => {
    loading.current ??= document !== undefined ? Promise.resolve(document) : getReportPreviewHtml();
    let live = true;
    loading.current.then(
      (text) => live && setHtml(text),
      (caught: unknown) => live && setError(errorText(caught)),
    );
    return () => {
      live = false;
    };
    // The document is the one the preview was opened with.
  }, []);

  const shown = useMemo(() => (html ? withPreviewOverrides(withReportPolicy(html)) : null), [html]);
  useEffect(() => {
    const doc = frame.current?.contentDocument;
    if (shown === null || !doc) return;
    setWhole(false);
    const writing = streamInto(doc, shown, () => {
      finishWriting.current = null;
      setWhole(true);
    });
    finishWriting.current = writing.finish;
    return () => {
      writing.stop();
      finishWriting.current = null;
    };
  }, [shown]);

  useEffect(() => () => clearTimeout(labelTimer.current), []);

  function showLabel(text: string | null, forMs?: number) {
    clearTimeout(labelTimer.current);
    setLabel(text);
    if (forMs !== undefined) labelTimer.current = setTimeout(() => setLabel(null), forMs);
  }

  async function exportPdf() {
    if (busy.current) return;
    const doc = frame.current?.contentDocument;
    if (!doc?.documentElement) {
      showLabel("Export Failed", 3000);
      setError(unreachable);
      return;
    }
    busy.current = true;
    setExporting(true);
    setFailure(null);
    showLabel("Exporting...");
    try {
      finishWriting.current?.();
      const params = readExportParams(doc);
      await exportReportPdf(exportArgs(documentMarkup(doc), params));
      showLabel("Saved!", 2000);
    } catch (caught) {
      const text = failureMessage(caught);
      if (stoppedByUser.has(text)) showLabel(null);
      else {
        showLabel("Export Failed", 3000);
        setFailure(text);
        frontendLog.error(`Export Failed: ${text}`);
      }
    } finally {
      busy.current = false;
      setExporting(false);
      setCancelling(false);
    }
  }

  // The export answers for itself once its browser has been ended.
  async function cancelExport() {
    setCancelling(true);
    try {
      await cancelReportExport();
    } catch (caught) {
      frontendLog.warn(`Cancelling the PDF export failed: ${errorText(caught)}`);
      setCancelling(false);
    }
  }

  return (
    <div className="flex flex-col h-full bg-paper">
      <div className="flex items-center gap-3 py-2 px-4 bg-page border-b border-line">
        <Button
          variant="outline"
          onClick={onBack}
          className="py-1.5 px-3 rounded-control text-body border-fg-muted text-fg-secondary"
        >
          ← Back
        </Button>
        <span className="flex-1 min-w-0 truncate text-body text-fg-secondary">{reportTitle}</span>
        {failure && (
          <span
            role="alert"
            title={failure}
            data-selectable
            data-testid="export-failure"
            className="min-w-0 max-w-120 truncate text-body text-danger-fg"
          >
            {failure}
          </span>
        )}
        {exporting && <ElapsedTime className="text-body text-fg-secondary tabular-nums" />}
        {/* Export PDF keeps its place while it runs, so that a second press meets it, not Cancel. */}
        {exporting && (
          <Button
            variant="outline"
            onClick={() => void cancelExport()}
            disabled={cancelling}
            className="py-1.5 px-3 rounded-control text-body border-fg-muted text-fg-secondary"
          >
            Cancel
          </Button>
        )}
        <Button
          onClick={() => void exportPdf()}
          disabled={exporting || !html}
          className="py-1.5 px-4 rounded-control text-body font-semibold text-paper disabled:text-paper"
        >
          {label ?? "Export PDF"}
        </Button>
      </div>
      {error && (
        <div
          role="alert"
          className="py-2.5 px-4 bg-danger-bg border border-danger-line text-danger-fg text-control"
        >
          {error}
        </div>
      )}
      {shown !== null ? (
        <iframe
          ref={frame}
          title={reportTitle}
          sandbox="allow-same-origin"
          aria-busy={!whole}
          className="flex-1 w-full border-0"
        />
      ) : (
        !error && <div className="p-6 text-preview-loading">Loading...</div>
      )}
    </div>
  );
}
