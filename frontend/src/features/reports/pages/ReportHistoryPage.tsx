import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Icon } from "../../../components/Icon";
import { IconButton } from "../../../components/IconButton";
import { errorText, failureMessage } from "../../../lib/commands";
import type { ReportHistoryEntry } from "../../../lib/records";
import {
  clearAllReportHistory,
  deleteReportHistory,
  openReportFromHistory,
  reportKeys,
  showReportInFolder,
  useReportHistory,
  useReportHistoryStats,
} from "../api/reports";
import { formatGeneratedAt, formatReportSize, plural } from "../components/historyFormat";

export function ReportHistoryPage() {
  const history = useReportHistory();
  const stats = useReportHistoryStats();
  const queryClient = useQueryClient();
  const [deleting, setDeleting] = useState<ReportHistoryEntry | null>(null);
  const [clearing, setClearing] = useState(false);
  // Entries being opened: each disables only its own button.
  const [opening, setOpening] = useState<ReadonlySet<string>>(new Set());
  // Why the last Open, Show in folder, Delete or Clear All failed (a file removed by hand, no program
  // for HTML files, a file that could not be removed): a click that seems to do nothing, or a row that
  // stays after a deletion, would leave the user guessing.
  const [actionError, setActionError] = useState<string | null>(null);

  async function open(entry: ReportHistoryEntry) {
    setOpening((ids) => new Set(ids).add(entry.id));
    setActionError(null);
    try {
      await openReportFromHistory(entry.id);
    } catch (failure) {
      console.error("Failed to open report:", failure);
      setActionError(errorText(failure));
    } finally {
      setOpening((ids) => {
        const rest = new Set(ids);
        rest.delete(entry.id);
        return rest;
      });
    }
  }

  async function showInFolder(entry: ReportHistoryEntry) {
    setActionError(null);
    try {
      await showReportInFolder(entry.id);
    } catch (failure) {
      console.error("Failed to open folder:", failure);
      setActionError(naming("Failed to open folder: ", failure));
    }
  }

  async function confirmDelete(entry: ReportHistoryEntry) {
    setActionError(null);
    try {
      await deleteReportHistory(queryClient, entry.id);
    } catch (failure) {
      console.error("Failed to delete report:", failure);
      setActionError(naming("Failed to delete report: ", failure));
    } finally {
      setDeleting(null);
    }
  }

  async function confirmClear() {
    setActionError(null);
    try {
      await clearAllReportHistory(queryClient);
      // A file that could not be removed keeps its entry (the log says why), and the clearing
      // still answers success.
      if (queryClient.getQueryData<ReportHistoryEntry[]>(reportKeys.historyList())?.length)
        setActionError(
          "Some report files could not be deleted, so their entries were kept; the log names the reason.",
        );
    } catch (failure) {
      console.error("Failed to clear report history:", failure);
      setActionError(naming("Failed to clear report history: ", failure));
    } finally {
      setClearing(false);
    }
  }

  const entries = history.data ?? [];
  return (
    <div className="p-6 flex flex-col gap-4 max-w-300">
      <header className="flex items-start justify-between gap-4">
        <div>
          <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">
            Report History
          </div>
          <h1 className="m-0 mt-0.5 text-title font-bold">Report History</h1>
          <div className="text-control text-fg-secondary mt-0.5">
            Previously generated reports, stored locally.
          </div>
        </div>
        <div className="flex items-center gap-3">
          {stats.data && (
            <span className="text-body text-fg-secondary" data-testid="history-figures">
              {plural(stats.data.count, "report")} · {formatReportSize(stats.data.totalBytes)}
            </span>
          )}
          {entries.length > 0 && (
            <Button
              variant="danger"
              onClick={() => setClearing(true)}
              className="py-1.5 px-3 rounded-control text-body"
            >
              Clear All
            </Button>
          )}
        </div>
      </header>

      {actionError && <ErrorBanner message={actionError} onDismiss={() => setActionError(null)} />}
      {history.isPending && <div className="text-fg-secondary">Loading report history...</div>}
      {history.isError && <div className="text-danger-fg">Failed to load report history.</div>}
      {history.data && entries.length === 0 && (
        <EmptyState
          icon="📋"
          title="No reports generated yet."
          subtitle="Generate your first report from the Generate Report page."
        />
      )}
      {entries.length > 0 && (
        <Card className="overflow-hidden">
          {entries.map((entry, i) => (
            <div
              key={entry.id}
              data-testid="history-row"
              className={`flex items-center gap-4 py-3 px-4 ${i > 0 ? "border-t border-line" : ""}`}
            >
              <div className="flex-1 min-w-0">
                <div className="font-semibold text-control truncate" data-selectable>
                  {entry.name}
                </div>
                <div className="text-detail text-fg-secondary truncate">
                  {entry.engagementName} · {entry.clientName}
                </div>
              </div>
              <div className="w-55 min-w-0">
                <span className="inline-block max-w-full truncate py-0.5 px-1.5 rounded-chip bg-accent/20 text-accent text-caption font-semibold">
                  {entry.templateName}
                </span>
                <div className="text-detail text-fg-muted truncate">{entry.scanName}</div>
              </div>
              <div className="text-detail text-fg-secondary whitespace-nowrap">
                {formatGeneratedAt(entry.generatedAt)}
              </div>
              <Button
                variant="outline"
                disabled={opening.has(entry.id)}
                onClick={() => void open(entry)}
                className="py-1.5 px-3 rounded-control text-body disabled:opacity-60 disabled:cursor-not-allowed"
              >
                {opening.has(entry.id) ? "Opening..." : "Open"}
              </Button>
              <IconButton
                label="Show in folder"
                title="Show in folder"
                onClick={() => void showInFolder(entry)}
                className="w-8 h-8 rounded-control text-fg-secondary hover:text-fg hover:bg-elevated"
              >
                <Icon name="folder" />
              </IconButton>
              <IconButton
                label="Delete report"
                title="Delete report"
                onClick={() => setDeleting(entry)}
                className="w-8 h-8 rounded-control text-danger-fg bg-danger/12 hover:bg-danger/20"
              >
                <Icon name="trash" />
              </IconButton>
            </div>
          ))}
        </Card>
      )}

      {deleting && (
        <ConfirmDialog
          title="Delete Report"
          message={`Delete "${deleting.name}"? The saved HTML file will be removed from disk. This cannot be undone.`}
          confirmLabel="Delete Report"
          onConfirm={() => void confirmDelete(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}
      {clearing && (
        <ConfirmDialog
          title="Clear All Reports"
          message={`Delete all ${plural(entries.length, "report")}? All saved report files will be permanently removed from disk. This cannot be undone.`}
          confirmLabel="Clear All"
          onConfirm={() => void confirmClear()}
          onCancel={() => setClearing(false)}
        />
      )}
    </div>
  );
}

// The back end's text where it names what failed ("Failed to delete report file: ..."), else the
// action's own words before it (a database error names nothing).
function naming(action: string, failure: unknown): string {
  const text = failureMessage(failure);
  return text.startsWith("Failed to") || text.startsWith("Report file") ? text : action + text;
}
