import { useRef, useState, type ComponentType, type KeyboardEvent, type ReactNode } from "react";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { Icon } from "../../../components/Icon";
import { IconButton } from "../../../components/IconButton";
import { Input } from "../../../components/TextField";
import type { Scan } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { useDeleteScan, useRenameScan } from "../api/scans";
import { nameToSave } from "./scanRename";

// Renaming in place and deleting with confirmation, the same for a card and a row.
export function useScanActions(scan: Scan, engagementId: string) {
  const [renaming, setRenaming] = useState(false);
  const [text, setText] = useState(scan.name);
  const [confirming, setConfirming] = useState(false);
  // Escape ends renaming without the blur that follows it saving anything.
  const cancelled = useRef(false);
  const rename = useRenameScan(engagementId);
  const remove = useDeleteScan(engagementId);

  const startRename = () => {
    cancelled.current = false;
    setText(scan.name);
    setRenaming(true);
  };

  const commit = () => {
    setRenaming(false);
    if (cancelled.current) {
      cancelled.current = false;
      setText(scan.name);
      return;
    }
    const name = nameToSave(text, scan.name);
    if (name === null) {
      setText(scan.name);
      return;
    }
    setText(name);
    rename.mutate({ scanId: scan.id, name }, { onError: () => setText(scan.name) });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") event.currentTarget.blur();
    else if (event.key === "Escape") {
      cancelled.current = true;
      event.currentTarget.blur();
    }
  };

  const confirmDelete = () =>
    remove.mutate(scan.id, {
      onSuccess: () => {
        const nav = navigationStore.getState();
        if (nav.currentScan?.id === scan.id) nav.setCurrentScan(null);
      },
    });

  // The name field while renaming; clicks in it never open the scan.
  const nameField = renaming ? (
    <Input
      autoFocus
      aria-label="Scan name"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={commit}
      onKeyDown={onKeyDown}
      onClick={(event) => event.stopPropagation()}
      className="w-full bg-page border border-accent rounded-control py-1 px-2 text-control font-bold text-fg"
    />
  ) : null;

  // The dialog lies inside the card or row: its clicks must not reach them and open the scan.
  const deleteDialog = confirming ? (
    <div onClick={(event) => event.stopPropagation()}>
      <ConfirmDialog
        title="Delete Scan"
        message={`Delete "${scan.name}"? This will permanently delete all findings associated with this scan. This cannot be undone.`}
        confirmLabel="Delete Scan"
        onConfirm={confirmDelete}
        onCancel={() => setConfirming(false)}
      />
    </div>
  ) : null;

  return {
    renaming,
    // What the name shows: the text being saved until the refreshed list brings the stored name.
    shownName: rename.isPending ? text : scan.name,
    nameField,
    startRename,
    askDelete: () => setConfirming(true),
    deleteDialog,
  };
}

// The library area's dialog that adds entries to a scan, handed in by the screen registry.
export type AddFromLibraryDialogComponent = ComponentType<{
  scanId: string;
  engagementId: string;
  onClose: () => void;
}>;

// Whether a card or row shows the library dialog, and the dialog itself while it does; its clicks
// never reach the card or row behind it.
export function useAddFromLibrary(
  scan: Scan,
  Dialog: AddFromLibraryDialogComponent | undefined,
): { open: (() => void) | null; dialog: ReactNode } {
  const [showing, setShowing] = useState(false);
  if (!Dialog) return { open: null, dialog: null };
  return {
    open: () => setShowing(true),
    dialog: showing ? (
      <div onClick={(event) => event.stopPropagation()}>
        <Dialog
          scanId={scan.id}
          engagementId={scan.engagementId}
          onClose={() => setShowing(false)}
        />
      </div>
    ) : null,
  };
}

// "imported" shows as "Imported".
export function statusLabel(status: string | null): string {
  return status ? status.charAt(0).toUpperCase() + status.slice(1) : "";
}

// The rename and delete buttons of a scan card or row; a click on them does not open the scan.
export function ScanActionButtons({
  actions,
  size,
  padding,
}: {
  actions: Pick<ReturnType<typeof useScanActions>, "startRename" | "askDelete">;
  size: number;
  padding: "p-0.5 shrink-0" | "p-1";
}) {
  return (
    <>
      <IconButton
        label="Rename"
        title="Rename"
        onClick={(event) => {
          event.stopPropagation();
          actions.startRename();
        }}
        className={`text-fg-secondary hover:text-fg ${padding}`}
      >
        <Icon name="pencil" size={size} />
      </IconButton>
      <IconButton
        label="Delete scan"
        title="Delete scan"
        onClick={(event) => {
          event.stopPropagation();
          actions.askDelete();
        }}
        className={`text-fg-secondary hover:text-danger-fg ${padding}`}
      >
        <Icon name="trash" size={size} />
      </IconButton>
    </>
  );
}
