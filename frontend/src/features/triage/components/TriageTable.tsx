import { Input } from "../../../components/TextField";
import { VirtualRows } from "../../../components/VirtualRows";
import { cx } from "../../../lib/classNames";
import type { ClientContact, TriageFinding } from "../../../lib/records";
import { TriageRow, triageColumns, triageRowHeight, type TriageRowActions } from "./TriageRow";
import { allShownSelected, toggleAllShown } from "./triageRules";

const captions = ["SEVERITY", "FINDING", "PLUGIN ID", "HOSTS", "STATUS", "PRIORITY", "ASSIGNEE"];

// The rows shown, drawn only where they are in view, under a header that selects them all.
export function TriageTable({
  shown,
  selected,
  onSelect,
  contacts,
  contactsLoading,
  actions,
}: {
  shown: TriageFinding[];
  selected: ReadonlySet<string>;
  onSelect: (selected: ReadonlySet<string>) => void;
  contacts: ClientContact[];
  contactsLoading: boolean;
  actions: TriageRowActions;
}) {
  return (
    <div className="min-h-0 flex flex-col bg-surface border border-line rounded-card overflow-hidden text-body">
      <VirtualRows
        className="min-h-0 overflow-y-auto"
        header={
          <div
            className={cx(
              triageColumns,
              "items-center py-2 px-3 bg-surface border-b border-line text-caption font-bold tracking-[0.06em] text-fg-muted",
            )}
          >
            <Input
              type="checkbox"
              aria-label="Select all shown"
              checked={allShownSelected(shown, selected)}
              onChange={() => onSelect(toggleAllShown(shown, selected))}
            />
            {captions.map((caption) => (
              <span key={caption}>{caption}</span>
            ))}
          </div>
        }
        items={shown}
        rowHeight={triageRowHeight}
        render={(row, index) => (
          <TriageRow
            key={row.id}
            row={row}
            selected={selected.has(row.id)}
            last={index === shown.length - 1}
            contacts={contacts}
            contactsLoading={contactsLoading}
            actions={actions}
          />
        )}
      />
    </div>
  );
}
