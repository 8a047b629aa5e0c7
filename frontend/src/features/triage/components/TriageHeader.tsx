import { useState } from "react";
import { Button } from "../../../components/Button";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { SavedToNotice } from "../../../components/NoticeBox";
import { errorText } from "../../../lib/commands";
import type { Client, ClientContact, Engagement, Scan, TriageFinding } from "../../../lib/records";

// Resolves with the path once written, null when cancelled; a refused path or failed write rejects
// with its reason.
export type TriageCsvExport = (
  scanName: string,
  rows: TriageFinding[],
  contacts: ClientContact[],
) => Promise<string | null>;

// The title with the scan shown, the CSV export of the rows shown and the scan picker, and what
// became of the last export.
export function TriageHeader({
  client,
  engagement,
  scan,
  deleted = false,
  shown,
  contacts,
  onExportCsv,
  onPickScan,
}: {
  client: Client | null;
  engagement: Engagement | null;
  scan: Scan | null;
  // The scan or its client was deleted: the page says so below, with its own way to another scan.
  deleted?: boolean;
  shown: TriageFinding[];
  contacts: ClientContact[];
  onExportCsv?: TriageCsvExport;
  onPickScan: () => void;
}) {
  const [exportError, setExportError] = useState<string | null>(null);
  const [exportedTo, setExportedTo] = useState<string | null>(null);
  return (
    <>
      <div className="flex items-end justify-between gap-3">
        <div className="min-w-0">
          <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
            Triage
          </div>
          <h1 className="text-title font-bold m-0 mt-0.5">Triage</h1>
          {!deleted && (
            <div className="text-control text-fg-secondary mt-0.5 truncate">
              {scan
                ? [client?.name, engagement?.name, scan.name].filter(Boolean).join(" · ")
                : "No scan selected"}
            </div>
          )}
        </div>
        <div className="flex items-center gap-2">
          {scan && onExportCsv && shown.length > 0 && (
            <Button
              variant="outline"
              onClick={() => {
                setExportError(null);
                setExportedTo(null);
                onExportCsv(scan.name, shown, contacts).then(setExportedTo, (error: unknown) =>
                  setExportError(`Failed to export CSV: ${errorText(error)}`),
                );
              }}
              className="py-1.75 px-3.5 rounded-control text-control"
            >
              Export CSV
            </Button>
          )}
          {!deleted && (
            <Button
              variant={scan ? "outline" : "primary"}
              onClick={onPickScan}
              className="py-1.75 px-3.5 rounded-control text-control font-semibold"
            >
              {scan ? "Change Scan" : "Select Scan"}
            </Button>
          )}
        </div>
      </div>
      {exportError && <ErrorBanner message={exportError} onDismiss={() => setExportError(null)} />}
      {exportedTo && <SavedToNotice path={exportedTo} onDismiss={() => setExportedTo(null)} />}
    </>
  );
}
