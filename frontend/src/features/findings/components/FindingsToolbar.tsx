import { Button } from "../../../components/Button";
import { Select } from "../../../components/Select";
import { severityStyle } from "../../../components/statusStyles";
import { cx } from "../../../lib/classNames";
import type { BulkAction } from "../api/findings";
import { statusFilters, type FindingCounts } from "./findingRules";

const severities = [4, 3, 2, 1, 0];

export function SeverityFilterChip({
  severity,
  count,
  active,
  onClick,
}: {
  severity: number;
  count: number;
  active: boolean;
  onClick: () => void;
}) {
  const style = severityStyle(severity);
  return (
    <Button
      variant="bare"
      aria-pressed={active}
      onClick={onClick}
      className={cx(
        "flex items-center gap-1.5 border rounded-chip py-1 px-2.5 text-detail font-semibold cursor-pointer",
        !active && "bg-transparent border-line text-fg-secondary",
      )}
      style={
        active
          ? { color: style.color, background: style.background, borderColor: style.border }
          : undefined
      }
    >
      {style.label}
      <span className="opacity-80">{count}</span>
    </Button>
  );
}

export function SeverityChips({
  counts,
  filter,
  onChange,
}: {
  counts: FindingCounts;
  filter: string;
  onChange: (value: string) => void;
}) {
  return (
    <div className="flex gap-1.5 flex-wrap" role="group" aria-label="Severity filter">
      {severities.map((severity) => (
        <SeverityFilterChip
          key={severity}
          severity={severity}
          count={counts.bySeverity[severity] ?? 0}
          active={filter === String(severity)}
          onClick={() => onChange(filter === String(severity) ? "" : String(severity))}
        />
      ))}
    </div>
  );
}

const capital = (word: string) => word[0].toUpperCase() + word.slice(1);

export function StatusTabs({
  filter,
  onChange,
}: {
  filter: string;
  onChange: (value: string) => void;
}) {
  return (
    <div className="flex gap-4 border-b border-line" role="tablist">
      {statusFilters.map((value) => (
        <Button
          variant="bare"
          key={value}
          role="tab"
          aria-selected={filter === value}
          onClick={() => onChange(value)}
          className={cx(
            "bg-transparent border-none border-b-2 pb-1.5 px-0.5 text-body cursor-pointer",
            filter === value
              ? "border-b-accent text-fg font-semibold"
              : "border-b-transparent text-fg-secondary",
          )}
        >
          {capital(value)}
        </Button>
      ))}
    </div>
  );
}

// One segment per severity that has findings, as wide as its share.
export function SeverityStrip({ counts, total }: { counts: FindingCounts; total: number }) {
  return (
    <div className="flex h-1.5 rounded-chip overflow-hidden" data-testid="severity-strip">
      {severities
        .filter((severity) => (counts.bySeverity[severity] ?? 0) > 0)
        .map((severity) => {
          const style = severityStyle(severity);
          const count = counts.bySeverity[severity];
          return (
            <div
              key={severity}
              title={`${style.label}: ${count}`}
              style={{ width: `${(count / total) * 100}%`, background: style.color }}
            />
          );
        })}
    </div>
  );
}

const bulkSeverities: [string, string][] = [
  ["4", "Critical"],
  ["3", "High"],
  ["2", "Medium"],
  ["1", "Low"],
  ["0", "Informational"],
];

export function BulkBar({
  count,
  flash,
  busy,
  onAction,
  onDismiss,
  onClear,
}: {
  count: number;
  flash: string | null;
  busy: boolean;
  onAction: (action: BulkAction, value?: string) => void;
  onDismiss: () => void;
  onClear: () => void;
}) {
  const control = "py-1 px-2.5 rounded-control text-body";
  if (flash)
    return (
      <div className="flex items-center py-2 px-3 bg-success/10 border border-success/30 rounded-control text-body text-success-fg-pale">
        {flash}
      </div>
    );
  return (
    <div
      className="flex items-center gap-2 py-2 px-3 bg-elevated border border-line rounded-control text-body"
      role="toolbar"
      aria-label="Bulk actions"
    >
      <span className="font-semibold mr-2">{count} selected</span>
      <Button
        variant="outline"
        className={control}
        disabled={busy}
        onClick={() => onAction("mark_reviewed")}
      >
        Mark Reviewed
      </Button>
      <Button variant="outline" className={control} disabled={busy} onClick={onDismiss}>
        Dismiss
      </Button>
      <Select
        aria-label="Change Severity"
        value=""
        disabled={busy}
        className="py-1 pl-2.5 text-body text-fg"
        onChange={(event) => {
          if (event.target.value !== "") onAction("change_severity", event.target.value);
        }}
      >
        <option value="">Change Severity…</option>
        {bulkSeverities.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </Select>
      <Button
        variant="outline"
        className={control}
        disabled={busy}
        onClick={() => onAction("reset")}
      >
        Reset to Unreviewed
      </Button>
      <Button variant="link" className="ml-auto text-body" onClick={onClear}>
        Clear
      </Button>
    </div>
  );
}
