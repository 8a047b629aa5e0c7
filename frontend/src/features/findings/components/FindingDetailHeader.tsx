import { useState, type ReactNode, type RefObject } from "react";
import { Button } from "../../../components/Button";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { Input, inputClasses, labelClasses } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import type { FindingDetail } from "../../../lib/records";
import { saveFindingToLibrary } from "../../library/api/library";
import { useUndismissFinding } from "../api/findings";
import { useFlag } from "./useFlag";

export const headerButton = "py-1.5 px-3 rounded-control text-body whitespace-nowrap";
const divider = <span className="w-px h-6 bg-line" aria-hidden="true" />;

// The severity shown (the pending choice), what the consultant changed, and the finding's marks.
function FindingMarks({
  finding,
  pending,
  reviewed,
}: {
  finding: FindingDetail;
  pending: number;
  reviewed: boolean;
}) {
  return (
    <div className="flex items-center gap-2 flex-wrap text-detail" data-testid="finding-marks">
      <SeverityBadge severity={pending} large />
      {finding.consultantSeverity !== null &&
        finding.consultantSeverity !== finding.originalSeverity && (
          <span className="flex items-center gap-1 text-fg-muted">
            original: <SeverityBadge severity={finding.originalSeverity} />
          </span>
        )}
      {reviewed && <span className="text-success">✓ Reviewed</span>}
      {finding.isDismissed && <span className="text-fg-muted">Dismissed</span>}
      {finding.isCustom && (
        <span className="text-badge font-bold text-accent border border-accent/40 rounded-chip px-1">
          CUSTOM
        </span>
      )}
    </div>
  );
}

// Copies the finding into the library once; the button then says so for a while.
function SaveToLibraryButton({ findingId }: { findingId: string }) {
  const [librarySaved, showLibrarySaved] = useFlag();
  const [savingToLibrary, setSavingToLibrary] = useState(false);
  const saveToLibrary = () => {
    if (savingToLibrary || librarySaved) return;
    setSavingToLibrary(true);
    saveFindingToLibrary(findingId)
      .then(showLibrarySaved, () => undefined)
      .finally(() => setSavingToLibrary(false));
  };
  return (
    <Button
      variant="outline"
      className={cx(headerButton, librarySaved && "text-success")}
      onClick={saveToLibrary}
    >
      {savingToLibrary ? "Saving..." : librarySaved ? "Saved to Library ✓" : "Save to Library"}
    </Button>
  );
}

// The step to the finding before or after this one in the list it was opened from.
export interface Neighbours {
  previous: string | null;
  next: string | null;
  counter: string;
  open: (id: string | null) => void;
}

export function FindingDetailHeader({
  finding,
  backLabel,
  onBack,
  pending,
  reviewed,
  title,
  onTitle,
  changed,
  saving,
  onSave,
  changesSaved,
  reviewing,
  onReview,
  onToggleDismiss,
  neighbours: { previous, next, counter, open },
  children,
}: {
  finding: FindingDetail;
  backLabel: string;
  onBack: () => void;
  pending: number;
  reviewed: boolean;
  title: string;
  onTitle: (title: string) => void;
  changed: boolean;
  saving: boolean;
  onSave: () => void;
  changesSaved: boolean;
  reviewing: boolean;
  onReview: () => void;
  onToggleDismiss: () => void;
  neighbours: Neighbours;
  // The dismiss panel, when open.
  children?: ReactNode;
}) {
  return (
    <header className="shrink-0 p-6 pb-4 border-b border-line flex flex-col gap-2">
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0 flex-1 flex flex-col gap-1.5">
          <Button variant="link" className="self-start p-0 text-body" onClick={onBack}>
            {backLabel}
          </Button>
          <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">
            Finding
          </div>
          <FindingMarks finding={finding} pending={pending} reviewed={reviewed} />
          <Input
            aria-label="Title"
            value={title}
            data-selectable
            onChange={(event) => onTitle(event.target.value)}
            className="w-full bg-transparent border border-transparent rounded-control text-headline font-bold text-fg px-1 -mx-1 outline-none hover:border-line focus:border-accent"
          />
          {finding.pluginId && (
            <div className="text-body text-fg-secondary" data-selectable>
              Plugin {finding.pluginId}
              {finding.cvssScore !== null && ` · CVSS ${finding.cvssScore.toFixed(1)}`}
              {finding.cveReferences && ` · ${finding.cveReferences}`}
            </div>
          )}
        </div>
        <div className="flex items-center gap-2 shrink-0">
          {changed && (
            <Button className={headerButton} disabled={saving} onClick={onSave}>
              {saving ? "Saving..." : "Save Changes"}
            </Button>
          )}
          {changesSaved && <span className="text-body text-success">Saved ✓</span>}
          {!finding.isDismissed && (
            <>
              <Button
                variant="outline"
                className={cx(headerButton, reviewed && "text-success border-success/50")}
                disabled={reviewing}
                onClick={onReview}
              >
                {reviewed ? "✓ Reviewed" : "Mark Reviewed"}
              </Button>
              <Button variant="outline" className={headerButton} onClick={onToggleDismiss}>
                Dismiss
              </Button>
            </>
          )}
          {divider}
          <SaveToLibraryButton findingId={finding.id} />
          {divider}
          <Button
            variant="outline"
            aria-label="Previous finding"
            className={headerButton}
            disabled={!previous}
            onClick={() => open(previous)}
          >
            ‹
          </Button>
          <span className="text-body text-fg-secondary whitespace-nowrap">{counter}</span>
          <Button
            variant="outline"
            aria-label="Next finding"
            className={headerButton}
            disabled={!next}
            onClick={() => open(next)}
          >
            ›
          </Button>
        </div>
      </div>
      {children}
    </header>
  );
}

// The reason asked for before a finding is dismissed.
export function DismissPanel({
  inputRef,
  reason,
  onReason,
  busy,
  onConfirm,
  onCancel,
}: {
  inputRef: RefObject<HTMLInputElement | null>;
  reason: string;
  onReason: (reason: string) => void;
  busy: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <div className="flex flex-col gap-2 p-3 bg-elevated border border-line rounded-card">
      <label htmlFor="dismiss-reason" className={labelClasses}>
        Reason for dismissal (optional)
      </label>
      <Input
        ref={inputRef}
        id="dismiss-reason"
        value={reason}
        placeholder="e.g. Risk accepted by client, False positive..."
        onChange={(event) => onReason(event.target.value)}
        className={inputClasses}
      />
      <div className="flex gap-2">
        <Button variant="danger" className={headerButton} disabled={busy} onClick={onConfirm}>
          Confirm Dismiss
        </Button>
        <Button variant="outline" className={headerButton} onClick={onCancel}>
          Cancel
        </Button>
      </div>
    </div>
  );
}

// The bar under the header of a dismissed finding, with the way back.
export function DismissedBanner({ findingId, scanId }: { findingId: string; scanId: string }) {
  const undismiss = useUndismissFinding(findingId, scanId);
  return (
    <div className="shrink-0 flex items-center gap-3 py-2 px-6 bg-warning/10 border-b border-warning/30 text-body">
      <span aria-hidden="true">⚠</span>
      <span className="flex-1">
        This finding is dismissed and will not appear in the generated report.
      </span>
      <Button
        variant="outline"
        className={headerButton}
        disabled={undismiss.isPending}
        onClick={() => undismiss.mutate(undefined)}
      >
        Undismiss
      </Button>
    </div>
  );
}
