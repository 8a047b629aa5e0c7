import { Button } from "../components/Button";
import { Icon } from "../components/Icon";
import { IconButton } from "../components/IconButton";

export type UpdateStatus = "idle" | "downloading" | "ready";

export function UpdateBanner({
  version,
  status,
  progress,
  onUpdate,
  onDismiss,
  onCancel,
}: {
  version: string;
  status: UpdateStatus;
  progress: number | null;
  onUpdate: () => void;
  onDismiss: () => void;
  onCancel: () => void;
}) {
  const text =
    status === "ready"
      ? "Restarting..."
      : status === "downloading"
        ? `Downloading update v${version}...${progress === null ? "" : ` ${progress}%`}`
        : `Version ${version} is available.`;
  return (
    <div
      role="status"
      className="flex items-center gap-2.5 py-2 px-3.5 bg-accent/15 border-b border-accent/40 text-body"
    >
      <Icon name="download" className="text-accent" />
      <span className="flex-1">{text}</span>
      {status === "downloading" && (
        <>
          <div className="w-15 h-1 bg-line rounded-[2px] overflow-hidden">
            <div className="h-full bg-accent" style={{ width: `${progress ?? 0}%` }} />
          </div>
          <Button
            variant="outline"
            onClick={onCancel}
            className="py-1 px-2.5 rounded-control text-detail font-semibold"
          >
            Cancel
          </Button>
        </>
      )}
      {status === "idle" && (
        <>
          <Button
            onClick={onUpdate}
            className="py-1 px-2.5 rounded-control text-detail font-semibold"
          >
            Update Now
          </Button>
          <IconButton
            title="Dismiss"
            label="Dismiss"
            onClick={onDismiss}
            className="text-fg-secondary text-section"
          >
            ×
          </IconButton>
        </>
      )}
    </div>
  );
}
