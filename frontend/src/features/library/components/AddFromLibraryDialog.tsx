import { useState } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { IconButton } from "../../../components/IconButton";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { Spinner } from "../../../components/Spinner";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { LibraryFinding } from "../../../lib/records";
import { useAddLibraryFindingToScan, useLibraryFindings } from "../api/library";
import { LibraryFilters } from "./LibraryFilters";

export interface AddFromLibraryDialogProps {
  scanId: string;
  engagementId: string;
  onClose: () => void;
}

// Adds library entries to one scan as custom findings, one at a time. What was added is remembered
// only while the dialog is open: opening it again lets the same entry be added once more.
export function AddFromLibraryDialog({ scanId, engagementId, onClose }: AddFromLibraryDialogProps) {
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("");
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const entries = useLibraryFindings(search, category);
  const add = useAddLibraryFindingToScan();

  const addEntry = (entry: LibraryFinding) =>
    add.mutate(
      { entry, scanId, engagementId },
      {
        onSuccess: () => {
          setAdded((before) => new Set(before).add(entry.id));
          setError(null);
        },
        onError: (failure) => setError(errorText(failure)),
      },
    );

  // A failed load has no entries to add: its reason takes the list's place.
  const list = entries.error ? [] : (entries.data ?? []);
  const filtered = search !== "" || category !== "";

  return (
    <DialogFrame
      onDismiss={onClose}
      onEscape={onClose}
      role="dialog"
      aria-label="Add from Library"
      className="w-150 max-w-[calc(100vw-32px)] max-h-[80vh] flex flex-col bg-surface border-line-strong rounded-dialog text-fg"
    >
      <div className="flex flex-col gap-3 p-5 pb-3 border-b border-line">
        <div className="flex justify-between items-center">
          <h2 className="m-0 text-dialog font-bold">Add from Library</h2>
          <IconButton
            label="Close"
            title="Close"
            onClick={onClose}
            className="text-fg-secondary text-step leading-none hover:text-fg"
          >
            ×
          </IconButton>
        </div>
        <LibraryFilters
          search={search}
          category={category}
          onSearch={setSearch}
          onCategory={setCategory}
          placeholder="Search findings..."
        />
      </div>
      <div className="flex-1 min-h-0 overflow-y-auto px-5 py-3">
        {error && (
          <div className="mb-3">
            <ErrorBanner message={error} onDismiss={() => setError(null)} />
          </div>
        )}
        {entries.error ? (
          <ErrorBanner message={`Failed to load finding library: ${errorText(entries.error)}`} />
        ) : entries.isPending ? (
          <div className="flex justify-center py-10">
            <Spinner />
          </div>
        ) : list.length === 0 ? (
          <div className="py-10 text-center text-control text-fg-muted">
            {filtered ? "No findings match your filters." : "Your finding library is empty."}
          </div>
        ) : (
          <ul className="list-none m-0 p-0 flex flex-col gap-2">
            {list.map((entry) => {
              const done = added.has(entry.id);
              return (
                <li
                  key={entry.id}
                  data-testid="library-entry"
                  className="flex items-center gap-3 bg-page border border-line rounded-card py-2.5 px-3"
                >
                  <SeverityBadge severity={entry.severity} />
                  <div className="flex-1 min-w-0">
                    <div className="text-control font-semibold overflow-hidden text-ellipsis whitespace-nowrap">
                      {entry.title}
                    </div>
                    {entry.category && (
                      <div className="text-detail text-fg-muted">{entry.category}</div>
                    )}
                  </div>
                  <Button
                    variant={done ? "outline" : "primary"}
                    disabled={done || add.isPending}
                    onClick={() => addEntry(entry)}
                    className={cx(
                      "py-1.5 px-3 rounded-control text-body font-semibold shrink-0",
                      done && "text-success border-success/40 cursor-default",
                    )}
                  >
                    {done ? "Added ✓" : add.isPending ? "Adding…" : "Add"}
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <div className="flex justify-end p-4 border-t border-line">
        <Button
          onClick={onClose}
          className="py-1.75 px-4 rounded-control text-control font-semibold"
        >
          Done
        </Button>
      </div>
    </DialogFrame>
  );
}
