import { useEffect, useRef } from "react";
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
  const button = "py-1.75 px-3.5 rounded-control text-control";
  const cancel = useRef<HTMLButtonElement>(null);
  // The dialog takes the focus while it is open, on Cancel, so that Enter or Space never confirms a
  // deletion by accident; when it closes, the focus goes back to what had it, the button that
  // opened the dialog, unless that button has gone with what was deleted.
  useEffect(() => {
    const opener = document.activeElement;
    cancel.current?.focus();
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, []);
  return (
    <DialogFrame
      dim={70}
      onEscape={onCancel}
      role="dialog"
      aria-modal="true"
      aria-labelledby="confirm-dialog-title"
      className="bg-surface border-line-strong rounded-dialog max-w-95 w-full p-5"
    >
      <h2 id="confirm-dialog-title" className="text-dialog font-bold m-0">
        {title}
      </h2>
      <p className="text-fg-secondary text-control mt-2.5 mb-4.5 mx-0">{message}</p>
      {error && (
        <div className="mb-4">
          <ErrorBanner message={error} />
        </div>
      )}
      <div className="flex justify-end gap-2">
        <Button ref={cancel} variant="outline" onClick={onCancel} className={button}>
          Cancel
        </Button>
        <Button variant="danger" onClick={onConfirm} className={button}>
          {confirmLabel}
        </Button>
      </div>
    </DialogFrame>
  );
}
