import { opensOnActivation, useShownOnDemand } from "../../../components/activation";
import { cx } from "../../../lib/classNames";
import { formatLocalDate } from "../../../lib/dates";
import type { Scan } from "../../../lib/records";
import { Icon } from "../../../components/Icon";
import { IconButton } from "../../../components/IconButton";
import {
  ScanActionButtons,
  statusLabel,
  useAddFromLibrary,
  useScanActions,
  type AddFromLibraryDialogComponent,
} from "./useScanActions";

function Figure({ value, label }: { value: number; label: string }) {
  return (
    <div className="w-20 text-center shrink-0">
      <div className="text-item font-semibold">{value}</div>
      <div className="text-caption text-fg-muted">{label}</div>
    </div>
  );
}

export function ScanRow({
  scan,
  engagementId,
  isLast,
  onClick,
  AddFromLibraryDialog,
}: {
  scan: Scan;
  engagementId: string;
  isLast: boolean;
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
      data-testid="scan-row"
      aria-label={actions.renaming ? undefined : actions.shownName}
      {...onDemand.props}
      {...opensOnActivation(actions.renaming ? undefined : onClick)}
      className={cx(
        "flex items-center gap-3 py-3 px-4",
        !isLast && "border-b border-line",
        !actions.renaming &&
          "cursor-pointer focus:outline-1 focus:outline-accent hover:bg-elevated",
      )}
    >
      <div className="flex-1 min-w-0">
        {actions.nameField ?? (
          <div className="font-bold text-control overflow-hidden text-ellipsis whitespace-nowrap">
            {actions.shownName}
          </div>
        )}
        <div className="text-detail text-fg-secondary">
          {`Imported ${formatLocalDate(scan.createdAt)}`}
        </div>
      </div>
      <Figure value={scan.hostCount} label="Hosts" />
      <Figure value={scan.findingCount} label="Findings" />
      <div className="w-20 text-center text-body text-success shrink-0">
        {statusLabel(scan.status)}
      </div>
      <div
        className={cx(
          "flex gap-1 shrink-0 transition-opacity",
          hovered ? "opacity-100" : "opacity-0",
        )}
      >
        {openLibrary && (
          <IconButton
            label="Add from library"
            title="Add from library"
            onClick={(event) => {
              event.stopPropagation();
              openLibrary();
            }}
            className="text-fg-secondary hover:text-fg p-1"
          >
            <Icon name="plus" size={14} />
          </IconButton>
        )}
        <ScanActionButtons actions={actions} size={14} padding="p-1" />
      </div>
      {actions.deleteDialog}
      {library.dialog}
    </div>
  );
}
