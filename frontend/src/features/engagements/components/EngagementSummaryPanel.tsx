import { useEffect, useRef, useState, type ReactNode } from "react";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Select } from "../../../components/Select";
import { engagementStatusColors } from "../../../components/statusStyles";
import { errorText } from "../../../lib/commands";
import { dateSpan } from "../../../lib/dates";
import type { Engagement } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { useSaveEngagementNotes, useUpdateEngagementStatus } from "../api/engagements";

const statuses = [
  { value: "active", label: "Active" },
  { value: "completed", label: "Completed" },
  { value: "archived", label: "Archived" },
];

function statusColor(status: string): string {
  return Object.hasOwn(engagementStatusColors, status)
    ? engagementStatusColors[status]
    : "var(--color-fg-secondary)";
}

function DetailRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex gap-3 text-body py-0.5">
      <span className="w-20 shrink-0 text-fg-secondary">{label}</span>
      <span className="min-w-0 wrap-anywhere">{children}</span>
    </div>
  );
}

const savedMarkMs = 2000;

// The notes field: saved whole each time it loses the focus. It is keyed by the engagement's id, so
// its text starts afresh only when another engagement becomes current; a refreshed copy of the same
// one never overwrites what is being typed.
function Notes({ engagement }: { engagement: Engagement }) {
  const [notes, setNotes] = useState(engagement.notes ?? "");
  const [saved, setSaved] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const save = useSaveEngagementNotes(engagement.clientId);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  // Each save shows the mark for two seconds of its own; an earlier save's timer is not cancelled,
  // so it may hide the mark of a later one early.
  const showSaved = () => {
    setSaved(true);
    timers.current.push(setTimeout(() => setSaved(false), savedMarkMs));
  };

  const onBlur = () => {
    const text = notes;
    const id = engagement.id;
    save.mutate(
      { engagementId: id, notes: text },
      {
        onSuccess: () => {
          setFailure(null);
          const nav = navigationStore.getState();
          if (nav.currentEngagement?.id === id)
            nav.setCurrentEngagement({ ...nav.currentEngagement, notes: text });
          showSaved();
        },
        onError: (error) => setFailure(errorText(error)),
      },
    );
  };

  return (
    <div>
      <div className="flex items-center gap-2 mb-1.5">
        <span className="text-body text-fg-secondary">Notes</span>
        {saved && <span className="text-detail text-success">Saved ✓</span>}
      </div>
      {failure && (
        <div className="mb-2">
          <ErrorBanner message={failure} onDismiss={() => setFailure(null)} />
        </div>
      )}
      <textarea
        aria-label="Notes"
        value={notes}
        onChange={(event) => setNotes(event.target.value)}
        onBlur={onBlur}
        placeholder="Internal notes about this engagement..."
        className="w-full min-h-18 resize-y bg-page border border-line rounded-control py-2 px-3 text-control text-fg border-l-2 focus:border-l-accent outline-none"
      />
    </div>
  );
}

export function EngagementSummaryPanel({ engagement }: { engagement: Engagement }) {
  const updateStatus = useUpdateEngagementStatus(engagement.clientId);
  const period = dateSpan(engagement.startDate, engagement.endDate);
  const hasDetails =
    engagement.referenceNumber || period || engagement.consultantName || engagement.reviewerName;

  const changeStatus = (status: string) =>
    updateStatus.mutate(
      { engagementId: engagement.id, status },
      { onSuccess: (saved) => navigationStore.getState().setCurrentEngagement(saved) },
    );

  return (
    <section className="bg-surface border border-line rounded-card p-4.5 flex flex-col gap-3.5">
      <h2 className="m-0 text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
        Summary
      </h2>
      <label className="flex items-center gap-3 text-body text-fg-secondary">
        Status
        <Select
          aria-label="Status"
          value={engagement.status}
          onChange={(event) => changeStatus(event.target.value)}
          style={{ color: statusColor(engagement.status) }}
          className="py-1.5 pl-2.5 text-control font-semibold"
        >
          {!statuses.some((s) => s.value === engagement.status) && (
            <option value={engagement.status}>{engagement.status}</option>
          )}
          {statuses.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </Select>
      </label>
      {hasDetails && (
        <div data-testid="engagement-details" className="border-t border-line pt-3">
          {engagement.referenceNumber && (
            <DetailRow label="Reference">{engagement.referenceNumber}</DetailRow>
          )}
          {period && <DetailRow label="Period">{period}</DetailRow>}
          {engagement.consultantName && (
            <DetailRow label="Consultant">{engagement.consultantName}</DetailRow>
          )}
          {engagement.reviewerName && (
            <DetailRow label="Reviewer">{engagement.reviewerName}</DetailRow>
          )}
        </div>
      )}
      <div className="border-t border-line pt-3">
        <Notes key={engagement.id} engagement={engagement} />
      </div>
    </section>
  );
}
