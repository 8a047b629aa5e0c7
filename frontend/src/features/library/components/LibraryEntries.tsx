import type { ReactNode } from "react";
import { Button } from "../../../components/Button";
import { opensOnActivation } from "../../../components/activation";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { priorityColors, severityStyle } from "../../../components/statusStyles";
import type { LibraryFinding } from "../../../lib/records";
import { priorityLabel } from "./libraryRules";

function PriorityTag({ priority, capital }: { priority: string; capital: boolean }) {
  const color = priorityColors[priority] ?? "var(--color-fg-secondary)";
  return (
    <span
      className="inline-block rounded-chip py-0.5 px-1.75 text-caption font-semibold"
      style={{ color, background: `color-mix(in srgb, ${color} 12%, transparent)` }}
    >
      {capital ? priorityLabel(priority) : priority}
    </span>
  );
}

const small = "py-1 px-2.5 rounded-control text-detail";

export function EntryActions({
  onAdd,
  onEdit,
  onDelete,
}: {
  onAdd: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <div className="flex gap-1.5" onClick={(event) => event.stopPropagation()}>
      <Button variant="outline" onClick={onAdd} className={small}>
        Add to Scan
      </Button>
      <Button variant="outline" onClick={onEdit} className={small}>
        Edit
      </Button>
      <Button variant="danger" onClick={onDelete} className={small}>
        Delete
      </Button>
    </div>
  );
}

// The entries as cards, each edged in its severity's colour, with its actions.
export function LibraryCards({
  list,
  actions,
}: {
  list: LibraryFinding[];
  actions: (entry: LibraryFinding) => ReactNode;
}) {
  return (
    <div className="grid grid-cols-[repeat(auto-fill,minmax(320px,1fr))] gap-3">
      {list.map((entry) => (
        <div
          key={entry.id}
          data-testid="library-card"
          className="bg-surface border border-line rounded-card p-4 flex flex-col gap-2 border-b-2 min-w-0"
          style={{ borderBottomColor: severityStyle(entry.severity).border }}
        >
          <div className="flex items-center justify-between gap-2">
            <SeverityBadge severity={entry.severity} />
            {entry.category && (
              <span className="max-w-40 overflow-hidden text-ellipsis whitespace-nowrap rounded-chip bg-elevated py-0.5 px-1.75 text-caption text-fg-secondary">
                {entry.category}
              </span>
            )}
          </div>
          <div className="text-item font-semibold">{entry.title}</div>
          <div className="text-body text-fg-secondary line-clamp-2">{entry.description}</div>
          <div className="flex items-center justify-between gap-2 mt-auto pt-1">
            <span>
              {entry.triagePriority && (
                <PriorityTag priority={entry.triagePriority} capital={false} />
              )}
            </span>
            {actions(entry)}
          </div>
        </div>
      ))}
    </div>
  );
}

// The entries as table rows; a click on a row opens it in the editor.
export function LibraryTable({
  list,
  actions,
  onOpen,
}: {
  list: LibraryFinding[];
  actions: (entry: LibraryFinding) => ReactNode;
  onOpen: (entry: LibraryFinding) => void;
}) {
  return (
    <div className="bg-surface border border-line rounded-card overflow-hidden">
      <table className="w-full text-control">
        <thead>
          <tr className="text-left text-detail text-fg-muted">
            {["Severity", "Title", "Category", "Priority", ""].map((caption, index) => (
              <th key={index} className="py-2.5 px-3 border-b border-line font-semibold">
                {caption}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {list.map((entry) => (
            <tr
              key={entry.id}
              aria-label={entry.title}
              {...opensOnActivation(() => onOpen(entry))}
              className="cursor-pointer hover:bg-elevated focus:outline-1 focus:outline-accent"
            >
              <td className="py-2.5 px-3 border-b border-line">
                <SeverityBadge severity={entry.severity} />
              </td>
              <td className="py-2.5 px-3 border-b border-line font-semibold">{entry.title}</td>
              <td className="py-2.5 px-3 border-b border-line text-fg-secondary">
                {entry.category ?? "—"}
              </td>
              <td className="py-2.5 px-3 border-b border-line">
                {entry.triagePriority ? (
                  <PriorityTag priority={entry.triagePriority} capital />
                ) : (
                  "—"
                )}
              </td>
              <td className="py-2.5 px-3 border-b border-line">{actions(entry)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
