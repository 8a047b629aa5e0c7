import { memo } from "react";
import { Button } from "../../../components/Button";
import { SeverityBadge } from "../../../components/SeverityBadge";
import {
  displayTitle,
  effectiveSeverity,
  triageStatusLabel,
  triageStatusLabels,
} from "../../../components/statusStyles";
import { Input } from "../../../components/TextField";
import { opensOnActivation } from "../../../components/activation";
import { cx } from "../../../lib/classNames";
import type { FindingSummary } from "../../../lib/records";

export const findingRowHeight = 56;

// The columns of the list's header and of every row.
export const findingColumns =
  "grid grid-cols-[36px_96px_minmax(0,1fr)_130px_80px_28px] items-center";

export function TriageStatusChip({
  status,
  onClick,
}: {
  status: string | null;
  onClick: () => void;
}) {
  const colours = triageStatusLabel(status);
  const known = status !== null && Object.hasOwn(triageStatusLabels, status);
  const label = known ? colours.label : status || "Untriaged";
  return (
    <Button
      variant="bare"
      title="Go to Triage"
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
      className="border-none rounded-chip py-0.5 px-2 text-caption font-semibold cursor-pointer whitespace-nowrap max-w-full overflow-hidden text-ellipsis"
      style={{ background: colours.background, color: colours.color }}
    >
      {label}
    </Button>
  );
}

export const FindingRow = memo(function FindingRow({
  row,
  selected,
  onToggle,
  onOpen,
  onTriage,
}: {
  row: FindingSummary;
  selected: boolean;
  onToggle: (id: string) => void;
  onOpen: (id: string) => void;
  onTriage: () => void;
}) {
  const title = displayTitle(row, "Unknown");
  return (
    <div
      role="row"
      data-finding-id={row.id}
      aria-label={title}
      {...opensOnActivation(() => onOpen(row.id))}
      className={cx(
        findingColumns,
        "border-b border-line cursor-pointer hover:bg-elevated focus:outline-1 focus:outline-accent",
        selected && "bg-accent/10",
        row.isDismissed && "opacity-50",
      )}
      style={{ height: findingRowHeight }}
    >
      <div className="px-3" onClick={(event) => event.stopPropagation()}>
        <Input
          type="checkbox"
          aria-label={`Select ${title}`}
          checked={selected}
          onChange={() => onToggle(row.id)}
        />
      </div>
      <div className="px-2">
        <SeverityBadge severity={effectiveSeverity(row)} />
      </div>
      <div className="px-2 min-w-0">
        <div className="flex items-center gap-1.5 min-w-0 text-control">
          <span className="overflow-hidden text-ellipsis whitespace-nowrap">{title}</span>
          {row.isReviewed && (
            <span className="text-success text-caption whitespace-nowrap">✓ reviewed</span>
          )}
          {row.isDismissed && (
            <span className="text-fg-muted text-caption whitespace-nowrap">dismissed</span>
          )}
          {row.isCustom && (
            <span className="text-badge font-bold text-accent border border-accent/40 rounded-chip px-1">
              CUSTOM
            </span>
          )}
        </div>
        {row.pluginId && (
          <div className="text-detail text-fg-muted overflow-hidden text-ellipsis whitespace-nowrap">
            Plugin {row.pluginId}
          </div>
        )}
      </div>
      <div className="px-2 min-w-0">
        <TriageStatusChip status={row.triageStatus} onClick={onTriage} />
      </div>
      <div className="px-2 text-detail text-fg-secondary whitespace-nowrap">
        {row.cvssScore !== null && `CVSS ${row.cvssScore.toFixed(1)}`}
      </div>
      <div className="text-fg-muted" aria-hidden="true">
        →
      </div>
    </div>
  );
});
