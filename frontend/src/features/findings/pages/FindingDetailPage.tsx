import { useEffect, useRef, useState } from "react";
import { Button } from "../../../components/Button";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { Spinner } from "../../../components/Spinner";
import { Input, inputClasses, labelClasses } from "../../../components/TextField";
import { useEscape } from "../../../components/useEscape";
import { severityStyle } from "../../../components/statusStyles";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { FindingDetail } from "../../../lib/records";
import {
  navigationStore,
  useCurrentPage,
  useNavigationStore,
} from "../../../stores/navigationStore";
import {
  saveFindingNotes,
  saveFindingToLibrary,
  useAssigneeContacts,
  useDismissFinding,
  useFinding,
  useToggleReviewed,
  useTriageHistory,
  useUndismissFinding,
  useUpdateFinding,
} from "../api/findings";
import { hostAddress, neighbours } from "../components/findingRules";
import { TriagePanel } from "../components/TriagePanel";
import { useShortcuts } from "../components/useShortcuts";

export const severityOptions: [number, string][] = [
  [4, "Critical"],
  [3, "High"],
  [2, "Medium"],
  [1, "Low"],
  [0, "Informational"],
];

interface OverrideForm {
  title: string;
  description: string;
  recommendation: string;
  severity: number | null;
}

function formOf(finding: FindingDetail): OverrideForm {
  return {
    title: finding.consultantTitle ?? finding.originalTitle ?? finding.pluginName ?? "",
    description: finding.consultantDescription ?? finding.originalDescription ?? "",
    recommendation: finding.consultantSolution ?? finding.originalSolution ?? "",
    severity: finding.consultantSeverity,
  };
}

// A short-lived "done" mark: shown for two seconds after `show()`.
function useFlag(): [boolean, () => void, () => void] {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!on) return;
    const timer = setTimeout(() => setOn(false), 2000);
    return () => clearTimeout(timer);
  }, [on]);
  return [on, () => setOn(true), () => setOn(false)];
}

const nav = () => navigationStore.getState();

export function FindingDetailPage() {
  const findingId = useCurrentPage().findingId ?? "";
  const query = useFinding(findingId);

  if (query.error)
    return (
      <div className="p-6">
        <ErrorBanner message={`Failed to load finding: ${errorText(query.error)}`} />
      </div>
    );
  if (!query.data)
    return (
      <div className="flex flex-col items-center justify-center gap-3 h-full min-h-80 text-fg-secondary">
        <Spinner />
        Loading finding...
      </div>
    );
  return <FindingDetailView key={findingId} finding={query.data} />;
}

function FindingDetailView({ finding }: { finding: FindingDetail }) {
  const client = useNavigationStore((s) => s.findingsClient);
  const scanId = useNavigationStore((s) => s.findingsScan?.id ?? "");
  const navList = useNavigationStore((s) => s.findingNavList);
  const source = useNavigationStore((s) => s.findingNavSource);
  const contacts = useAssigneeContacts(client?.id ?? null);
  const history = useTriageHistory(finding.id);

  const [form, setForm] = useState(() => formOf(finding));
  const [changed, setChanged] = useState(false);
  const [reviewed, setReviewed] = useState(finding.isReviewed);
  const [reason, setReason] = useState(finding.dismissedRationale ?? "");
  const [notes, setNotes] = useState(finding.notes ?? "");
  const [dismissing, setDismissing] = useState(false);
  const dismissReason = useRef<HTMLInputElement>(null);
  const [notesError, setNotesError] = useState<string | null>(null);
  const [changesSaved, showChangesSaved, hideChangesSaved] = useFlag();
  const [notesSaved, showNotesSaved] = useFlag();
  const [librarySaved, showLibrarySaved] = useFlag();
  const [savingToLibrary, setSavingToLibrary] = useState(false);

  const update = useUpdateFinding(finding.id, scanId);
  const toggleReviewed = useToggleReviewed(finding.id, scanId);
  const dismiss = useDismissFinding(finding.id, scanId);
  const undismiss = useUndismissFinding(finding.id, scanId);

  // Every record that arrives (a refetch after any write included) resets the form.
  useEffect(() => {
    setForm(formOf(finding));
    setChanged(false);
    setReviewed(finding.isReviewed);
    setReason(finding.dismissedRationale ?? "");
    setNotes(finding.notes ?? "");
  }, [finding]);

  const edit = (patch: Partial<OverrideForm>) => {
    setForm((current) => ({ ...current, ...patch }));
    setChanged(true);
  };
  const pending = form.severity ?? finding.originalSeverity;
  const { previous, next, counter } = neighbours(navList, finding.id);
  const open = (id: string | null) => {
    if (id) nav().navigateTo({ page: "finding-detail", findingId: id });
  };
  const goBack = () => {
    const state = nav();
    if (source === "triage") state.navigateTo({ page: "triage" });
    else
      state.navigateTo({
        page: "findings",
        clientId: state.findingsClient?.id ?? "",
        engagementId: state.findingsEngagement?.id ?? "",
        scanId: state.findingNavScanId,
      });
  };

  const saveChanges = () =>
    update.mutate(form, {
      onSuccess: () => {
        setChanged(false);
        showChangesSaved();
      },
    });
  const review = () => toggleReviewed.mutate(undefined);
  const saveNotes = () => {
    setNotesError(null);
    saveFindingNotes(finding.id, notes).then(showNotesSaved, (error: unknown) =>
      setNotesError(`Failed to save notes: ${errorText(error)}`),
    );
  };
  const saveToLibrary = () => {
    if (savingToLibrary || librarySaved) return;
    setSavingToLibrary(true);
    saveFindingToLibrary(finding.id)
      .then(showLibrarySaved, () => undefined)
      .finally(() => setSavingToLibrary(false));
  };

  // The dismiss panel, however opened (D or its button), takes the focus into its reason field so
  // that the reason can be typed at once; Escape closes it like anything else laid over the page.
  const dismissOpen = dismissing && !finding.isDismissed;
  useEffect(() => {
    if (dismissOpen) dismissReason.current?.focus();
  }, [dismissOpen]);
  useEscape(dismissOpen ? () => setDismissing(false) : undefined);

  const canReview = !finding.isDismissed && !toggleReviewed.isPending;
  const canSave = changed && !update.isPending;
  useShortcuts({
    p: previous ? () => open(previous) : null,
    n: next ? () => open(next) : null,
    r: canReview ? review : null,
    d: !finding.isDismissed ? () => setDismissing(true) : null,
    s: canSave ? saveChanges : null,
  });

  const headerButton = "py-1.5 px-3 rounded-control text-body whitespace-nowrap";
  const divider = <span className="w-px h-6 bg-line" aria-hidden="true" />;

  return (
    <div className="flex flex-col h-full min-h-0">
      <header className="shrink-0 p-6 pb-4 border-b border-line flex flex-col gap-2">
        <div className="flex items-start justify-between gap-4">
          <div className="min-w-0 flex-1 flex flex-col gap-1.5">
            <Button variant="link" className="self-start p-0 text-body" onClick={goBack}>
              {source === "triage" ? "← Back to Triage" : "← Back to Findings"}
            </Button>
            <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">
              Finding
            </div>
            <div
              className="flex items-center gap-2 flex-wrap text-detail"
              data-testid="finding-marks"
            >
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
            <Input
              aria-label="Title"
              value={form.title}
              data-selectable
              onChange={(event) => {
                edit({ title: event.target.value });
                hideChangesSaved();
              }}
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
              <Button className={headerButton} disabled={update.isPending} onClick={saveChanges}>
                {update.isPending ? "Saving..." : "Save Changes"}
              </Button>
            )}
            {changesSaved && <span className="text-body text-success">Saved ✓</span>}
            {!finding.isDismissed && (
              <>
                <Button
                  variant="outline"
                  className={cx(headerButton, reviewed && "text-success border-success/50")}
                  disabled={toggleReviewed.isPending}
                  onClick={review}
                >
                  {reviewed ? "✓ Reviewed" : "Mark Reviewed"}
                </Button>
                <Button
                  variant="outline"
                  className={headerButton}
                  onClick={() => setDismissing((open) => !open)}
                >
                  Dismiss
                </Button>
              </>
            )}
            {divider}
            <Button
              variant="outline"
              className={cx(headerButton, librarySaved && "text-success")}
              onClick={saveToLibrary}
            >
              {savingToLibrary
                ? "Saving..."
                : librarySaved
                  ? "Saved to Library ✓"
                  : "Save to Library"}
            </Button>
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
        {dismissOpen && (
          <div className="flex flex-col gap-2 p-3 bg-elevated border border-line rounded-card">
            <label htmlFor="dismiss-reason" className={labelClasses}>
              Reason for dismissal (optional)
            </label>
            <Input
              ref={dismissReason}
              id="dismiss-reason"
              value={reason}
              placeholder="e.g. Risk accepted by client, False positive..."
              onChange={(event) => setReason(event.target.value)}
              className={inputClasses}
            />
            <div className="flex gap-2">
              <Button
                variant="danger"
                className={headerButton}
                disabled={dismiss.isPending}
                onClick={() => dismiss.mutate(reason, { onSuccess: () => setDismissing(false) })}
              >
                Confirm Dismiss
              </Button>
              <Button
                variant="outline"
                className={headerButton}
                onClick={() => setDismissing(false)}
              >
                Cancel
              </Button>
            </div>
          </div>
        )}
      </header>
      {finding.isDismissed && (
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
      )}
      <div className="flex-1 min-h-0 overflow-y-auto">
        <div className="flex gap-6 p-6 pb-20 items-start">
          <div className="flex-1 min-w-0 flex flex-col gap-5">
            <section>
              <div className={labelClasses}>Severity</div>
              <div className="flex gap-2 flex-wrap items-center">
                {severityOptions.map(([value, label]) => {
                  const style = severityStyle(value);
                  const active = pending === value;
                  return (
                    <Button
                      variant="bare"
                      key={value}
                      aria-pressed={active}
                      onClick={() => edit({ severity: form.severity === value ? null : value })}
                      className={cx(
                        "border rounded-control py-1.5 px-3 text-body font-semibold cursor-pointer",
                        !active && "bg-transparent border-line text-fg-secondary",
                      )}
                      style={
                        active
                          ? {
                              color: style.color,
                              background: style.background,
                              borderColor: style.border,
                            }
                          : undefined
                      }
                    >
                      {label}
                    </Button>
                  );
                })}
                {form.severity !== null && (
                  <Button
                    variant="link"
                    className="text-body"
                    onClick={() => edit({ severity: null })}
                  >
                    Reset to original
                  </Button>
                )}
              </div>
            </section>
            <TextArea
              id="finding-description"
              label="Description"
              value={form.description}
              placeholder="Finding description..."
              onChange={(description) => edit({ description })}
            />
            <TextArea
              id="finding-recommendation"
              label="Recommendation"
              value={form.recommendation}
              placeholder="Remediation recommendation..."
              onChange={(recommendation) => edit({ recommendation })}
            />
            <section>
              <label
                htmlFor="finding-notes"
                className={cx(labelClasses, "flex gap-2 items-baseline")}
              >
                Notes
                <span className="font-normal text-fg-muted text-detail">
                  Private notes — never included in reports
                </span>
                {notesSaved && <span className="text-success font-normal">Saved ✓</span>}
              </label>
              <textarea
                id="finding-notes"
                rows={3}
                value={notes}
                placeholder="Add private notes about this finding..."
                onChange={(event) => setNotes(event.target.value)}
                onBlur={saveNotes}
                className={cx(inputClasses, "resize-y")}
              />
              {notesError && (
                <div className="mt-2">
                  <ErrorBanner message={notesError} onDismiss={() => setNotesError(null)} />
                </div>
              )}
            </section>
            {finding.affectedHosts.length > 0 && (
              <section>
                <div className={labelClasses}>Affected Systems</div>
                <ul className="m-0 p-0 list-none border border-line rounded-card" data-selectable>
                  {finding.affectedHosts.map((host, index) => (
                    <li
                      key={index}
                      className="flex items-center gap-3 py-1.5 px-3 border-b border-line last:border-b-0 text-body"
                    >
                      <span className="font-mono">{hostAddress(host)}</span>
                      {host.operatingSystem && (
                        <span className="text-fg-secondary">{host.operatingSystem}</span>
                      )}
                      {host.serviceName && (
                        <span className="ml-auto text-fg-muted">{host.serviceName}</span>
                      )}
                    </li>
                  ))}
                </ul>
              </section>
            )}
            {finding.pluginOutput && (
              <section>
                <div className={labelClasses}>Plugin Output</div>
                <pre
                  data-selectable
                  className="m-0 p-3 bg-page border border-line rounded-card font-mono text-detail whitespace-pre-wrap wrap-anywhere"
                >
                  {finding.pluginOutput}
                </pre>
              </section>
            )}
          </div>
          <div className="w-70 shrink-0 sticky top-0">
            <TriagePanel
              finding={finding}
              scanId={scanId}
              clientId={client?.id ?? null}
              contacts={contacts.data ?? []}
              history={history.data ?? []}
              onSaved={() => setReviewed(true)}
            />
          </div>
        </div>
      </div>
      <ShortcutHints
        available={{
          p: previous !== null,
          n: next !== null,
          r: !finding.isDismissed,
          d: !finding.isDismissed,
          s: changed,
        }}
      />
    </div>
  );
}

function TextArea({
  id,
  label,
  value,
  placeholder,
  onChange,
}: {
  id: string;
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}) {
  return (
    <section>
      <label htmlFor={id} className={labelClasses}>
        {label}
      </label>
      <textarea
        id={id}
        rows={6}
        value={value}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
        className={cx(inputClasses, "resize-y")}
      />
    </section>
  );
}

const hints: [keyof Hints, string][] = [
  ["p", "Prev"],
  ["n", "Next"],
  ["r", "Reviewed"],
  ["d", "Dismiss"],
  ["s", "Save"],
];
type Hints = Record<"p" | "n" | "r" | "d" | "s", boolean>;

function ShortcutHints({ available }: { available: Hints }) {
  return (
    <div
      className="fixed bottom-3 left-1/2 -translate-x-1/2 flex gap-3 py-1.5 px-3 bg-elevated border border-line rounded-panel text-detail shadow-menu"
      aria-label="Keyboard shortcuts"
    >
      {hints.map(([key, label]) => (
        <span
          key={key}
          className={cx(
            "flex items-center gap-1",
            available[key] ? "text-fg" : "text-fg-muted opacity-50",
          )}
        >
          <kbd className="font-mono border border-line-strong rounded-chip px-1">
            {key.toUpperCase()}
          </kbd>
          {label}
        </span>
      ))}
    </div>
  );
}
