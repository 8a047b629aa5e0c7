import { memo } from "react";
import { opensOnActivation } from "../../../components/activation";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { effectiveSeverity } from "../../../components/statusStyles";
import { Input } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import type { ClientContact, TriageFinding } from "../../../lib/records";
import type { TriageFields } from "../api/triage";
import { AssigneeSelect, TriagePrioritySelect, TriageStatusSelect } from "./TriageSelects";
import { rowTitle } from "./triageRules";

// Every row has this height, so that the list can put only the rows in view into the page.
export const triageRowHeight = 45;

// The columns of the grid's header and of every row.
export const triageColumns =
  "grid grid-cols-[28px_90px_minmax(0,1fr)_80px_48px_148px_128px_148px] gap-x-2";

// What a row asks of the page; the page hands the same functions to every row, so a row is drawn
// again only when its own values change.
export interface TriageRowActions {
  toggle: (id: string) => void;
  open: (row: TriageFinding) => void;
  save: (row: TriageFinding, change: Partial<TriageFields>) => void;
  chooseAssignee: (row: TriageFinding, value: string) => void;
}

// Stops a click in a row's checkbox or selects from opening the finding.
const keep = { onClick: (event: { stopPropagation: () => void }) => event.stopPropagation() };

export const TriageRow = memo(function TriageRow({
  row,
  selected,
  last,
  contacts,
  contactsLoading,
  actions,
}: {
  row: TriageFinding;
  selected: boolean;
  last: boolean;
  contacts: ClientContact[];
  contactsLoading: boolean;
  actions: TriageRowActions;
}) {
  const title = rowTitle(row);
  return (
    <div
      data-testid="triage-row"
      aria-label={title}
      {...opensOnActivation(() => actions.open(row))}
      className={cx(
        triageColumns,
        "items-center px-3 cursor-pointer hover:bg-elevated focus:outline-1 focus:outline-accent",
        !last && "border-b border-line",
        selected && "bg-accent/10",
      )}
      style={{ height: triageRowHeight }}
    >
      <span {...keep}>
        <Input
          type="checkbox"
          aria-label={`Select ${title}`}
          checked={selected}
          onChange={() => actions.toggle(row.id)}
        />
      </span>
      <span>
        <SeverityBadge severity={effectiveSeverity(row)} />
      </span>
      <span className="truncate font-semibold">{title}</span>
      <span className="font-mono text-detail text-fg-secondary truncate">
        {row.pluginId || "—"}
      </span>
      <span className="text-fg-secondary">
        {row.affectedHostCount === 0 ? "—" : row.affectedHostCount}
      </span>
      <span {...keep}>
        <TriageStatusSelect
          label={`Status of ${title}`}
          value={row.triageStatus ?? ""}
          onChange={(status) => actions.save(row, { triageStatus: status })}
        />
      </span>
      <span {...keep}>
        <TriagePrioritySelect
          label={`Priority of ${title}`}
          value={row.triagePriority ?? ""}
          onChange={(priority) =>
            actions.save(row, { triagePriority: priority === "" ? null : priority })
          }
        />
      </span>
      <span {...keep}>
        <AssigneeSelect
          label={`Assignee of ${title}`}
          value={row.assigneeId ?? ""}
          onChange={(value) => actions.chooseAssignee(row, value)}
          contacts={contacts}
          loading={contactsLoading}
        />
      </span>
    </div>
  );
});
