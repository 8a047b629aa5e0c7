import type { ReactNode } from "react";
import { opensOnActivation, useShownOnDemand } from "../../../components/activation";
import { cx } from "../../../lib/classNames";
import { formatLocalDate } from "../../../lib/dates";
import type { Scan } from "../../../lib/records";
import { Button } from "../../../components/Button";
import {
  ScanActionButtons,
  statusLabel,
  useAddFromLibrary,
  useScanActions,
  type AddFromLibraryDialogComponent,
} from "./useScanActions";

function Figure({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <div className="text-caption uppercase tracking-[0.06em] text-fg-muted">{label}</div>
      <div className="text-section font-semibold">{children}</div>
    </div>
  );
}

export function ScanCard({
  scan,
  engagementId,
  onClick,
  AddFromLibraryDialog,
}: {
  scan: Scan;
  engagementId: string;
  onClick: () => void;
  AddFromLibraryDialog?: AddFromLibraryDialogComponent;
}) {
  const onDemand = useShownOnDemand();
  const hovered = onDemand.shown;
  const actions = useScanActions(scan, engagementId);
  const library = useAddFromLibrary(scan, AddFromLibraryDialog);
  const openLibrary = library.open;
  return (
    <div
      data-testid="scan-card"
      aria-label={actions.renaming ? undefined : actions.shownName}
      {...onDemand.props}
      {...opensOnActivation(actions.renaming ? undefined : onClick)}
      className={cx(
        "relative bg-page border border-line rounded-card p-4 min-w-0",
        !actions.renaming &&
          "cursor-pointer focus:outline-1 focus:outline-accent hover:border-accent hover:bg-elevated",
      )}
    >
      <div className="flex items-center gap-1.5 pr-6 min-w-0">
        {actions.nameField ?? (
          <>
            <span className="font-bold text-item overflow-hidden text-ellipsis whitespace-nowrap">
              {actions.shownName}
            </span>
            {hovered && <ScanActionButtons actions={actions} size={13} padding="p-0.5 shrink-0" />}
          </>
        )}
      </div>
      {!actions.renaming && <span className="absolute top-4 right-4 text-fg-secondary">→</span>}
      <div className="text-detail text-fg-secondary mt-1">
        {`Imported ${formatLocalDate(scan.createdAt)}`}
      </div>
      <div className="flex gap-6 mt-3.5">
        <Figure label="Hosts">{scan.hostCount}</Figure>
        <Figure label="Findings">{scan.findingCount}</Figure>
        <Figure label="Status">
          <span className="text-success">{statusLabel(scan.status)}</span>
        </Figure>
      </div>
      {openLibrary && (
        <div className="flex justify-end mt-3">
          <Button
            variant="outline"
            onClick={(event) => {
              event.stopPropagation();
              openLibrary();
            }}
            className="py-1 px-2.5 rounded-control text-detail"
          >
            + Add from Library
          </Button>
        </div>
      )}
      {actions.deleteDialog}
      {library.dialog}
    </div>
  );
}
