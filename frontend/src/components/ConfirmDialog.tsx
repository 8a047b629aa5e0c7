import { Button } from "./Button";
import { DialogFrame } from "./DialogFrame";
import { ErrorBanner } from "./ErrorBanner";

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
  // Why the confirmed action failed; the dialog stays open so it can be tried again or cancelled.
  error?: string | null;
}

// The owner shows and hides the dialog; a click on the dimmed page does not close it, Escape cancels.
export function ConfirmDialog({
  title,
  message,
  confirmLabel,
  onConfirm,
  onCancel,
  error,
}: ConfirmDialogProps) {
  const button = "py-1.75 px-3.5 rounded-control text-[14px]";
  return (
    <DialogFrame
      dim={70}
      onEscape={onCancel}
      role="dialog"
      aria-modal="true"
      aria-labelledby="confirm-dialog-title"
      className="bg-surface border-line-strong rounded-dialog max-w-95 w-full p-5"
    >
      <h2 id="confirm-dialog-title" className="text-[17px] font-bold m-0">
        {title}
      </h2>
      <p className="text-fg-secondary text-[14px] mt-2.5 mb-4.5 mx-0">{message}</p>
      {error && (
        <div className="mb-4">
          <ErrorBanner message={error} />
        </div>
      )}
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onCancel} className={button}>
          Cancel
        </Button>
        <Button variant="danger" onClick={onConfirm} className={button}>
          {confirmLabel}
        </Button>
      </div>
    </DialogFrame>
  );
}
