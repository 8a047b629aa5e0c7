import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Button } from "../../../components/Button";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Icon } from "../../../components/Icon";
import { IconButton } from "../../../components/IconButton";
import { SavedToNotice } from "../../../components/NoticeBox";
import { Spinner } from "../../../components/Spinner";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { LibraryFinding } from "../../../lib/records";
import { rememberSetting, useSettings } from "../../settings/api/settings";
import { useDeleteLibraryFinding, useLibraryFindings } from "../api/library";
import { AddToScanDialog } from "../components/AddToScanDialog";
import { LibraryFilters } from "../components/LibraryFilters";
import { LibraryFindingEditor } from "../components/LibraryFindingEditor";
import { EntryActions, LibraryCards, LibraryTable } from "../components/LibraryEntries";
import { libraryLayout, type LibraryLayout } from "../components/libraryRules";

// The finding library: reusable findings, searched by title and filtered by category. The CSV
// export is the exports area's; the screen registry hands it in.
export function FindingLibraryPage({
  onExportCsv,
}: {
  // Resolves with the path once written, null when cancelled; a refused path or failed write
  // rejects with its reason.
  onExportCsv?: (entries: LibraryFinding[]) => Promise<string | null>;
}) {
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("");
  const [chosenLayout, setChosenLayout] = useState<LibraryLayout | null>(null);
  const [editing, setEditing] = useState<{ entry: LibraryFinding | null } | null>(null);
  const [adding, setAdding] = useState<LibraryFinding | null>(null);
  const [deleting, setDeleting] = useState<LibraryFinding | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);
  const [exportedTo, setExportedTo] = useState<string | null>(null);
  const settings = useSettings();
  const queryClient = useQueryClient();
  const entries = useLibraryFindings(search, category);
  const remove = useDeleteLibraryFinding();
  const layout = libraryLayout(chosenLayout, settings.data?.libraryViewMode);
  // A failed load has no entries to show or export: its reason takes the list's place.
  const list = entries.error ? [] : (entries.data ?? []);
  const filtered = search !== "" || category !== "";

  const choose = (next: LibraryLayout) => {
    setChosenLayout(next);
    rememberSetting(queryClient, "libraryViewMode", next);
  };
  const confirmDelete = () => {
    const entry = deleting!;
    setDeleting(null);
    remove.mutate(entry.id, { onError: (failure) => setDeleteError(errorText(failure)) });
  };
  const actions = (entry: LibraryFinding) => (
    <EntryActions
      onAdd={() => setAdding(entry)}
      onEdit={() => setEditing({ entry })}
      onDelete={() => setDeleting(entry)}
    />
  );
  const toggle = (value: LibraryLayout, label: string, icon: "grid" | "list") => (
    <IconButton
      label={label}
      title={label}
      aria-pressed={layout === value}
      onClick={() => choose(value)}
      className={cx(
        "p-1.5 rounded-control",
        layout === value ? "bg-active text-fg" : "text-fg-muted hover:text-fg",
      )}
    >
      <Icon name={icon} size={14} />
    </IconButton>
  );

  return (
    <div className="p-7 flex flex-col gap-4">
      <div className="flex items-end justify-between gap-3">
        <div>
          <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
            Finding Library
          </div>
          <h1 className="text-title font-bold m-0 mt-0.5">Finding Library</h1>
        </div>
        <div className="flex items-center gap-2">
          <div className="flex gap-0.5 border border-line rounded-control p-0.5">
            {toggle("card", "Card view", "grid")}
            {toggle("list", "List view", "list")}
          </div>
          {onExportCsv && list.length > 0 && (
            <Button
              variant="outline"
              onClick={() => {
                setExportError(null);
                setExportedTo(null);
                onExportCsv(list).then(setExportedTo, (error: unknown) =>
                  setExportError(`Failed to export CSV: ${errorText(error)}`),
                );
              }}
              className="py-1.75 px-3.5 rounded-control text-control"
            >
              Export CSV
            </Button>
          )}
          <Button
            onClick={() => setEditing({ entry: null })}
            className="py-1.75 px-3.5 rounded-control text-control font-semibold"
          >
            + New Finding
          </Button>
        </div>
      </div>
      {deleteError && <ErrorBanner message={deleteError} onDismiss={() => setDeleteError(null)} />}
      {exportError && <ErrorBanner message={exportError} onDismiss={() => setExportError(null)} />}
      {exportedTo && <SavedToNotice path={exportedTo} onDismiss={() => setExportedTo(null)} />}
      {(list.length > 0 || filtered) && (
        <LibraryFilters
          search={search}
          category={category}
          onSearch={setSearch}
          onCategory={setCategory}
          placeholder="Search by title…"
        />
      )}
      {entries.error ? (
        <ErrorBanner message={`Failed to load finding library: ${errorText(entries.error)}`} />
      ) : entries.isPending ? (
        <div className="flex justify-center py-16">
          <Spinner />
        </div>
      ) : list.length === 0 ? (
        filtered ? (
          <EmptyState
            icon="🔍"
            title="No findings match"
            subtitle="Try a different search term or clear your filters."
            action={{
              label: "Clear Filters",
              onClick: () => {
                setSearch("");
                setCategory("");
              },
            }}
          />
        ) : (
          <EmptyState
            icon="📚"
            title="Your finding library is empty"
            subtitle="Create your first custom finding or save findings from existing scans."
            action={{ label: "New Finding", onClick: () => setEditing({ entry: null }) }}
          />
        )
      ) : layout === "card" ? (
        <LibraryCards list={list} actions={actions} />
      ) : (
        <LibraryTable list={list} actions={actions} onOpen={(entry) => setEditing({ entry })} />
      )}
      {editing && <LibraryFindingEditor entry={editing.entry} onClose={() => setEditing(null)} />}
      {adding && <AddToScanDialog entry={adding} onClose={() => setAdding(null)} />}
      {deleting && (
        <ConfirmDialog
          title="Delete Library Finding"
          message={`Delete "${deleting.title}" from the library? This cannot be undone.`}
          confirmLabel="Delete Finding"
          onConfirm={confirmDelete}
          onCancel={() => setDeleting(null)}
        />
      )}
    </div>
  );
}
