import { useEffect, useRef, useState } from "react";
import { cx } from "../lib/classNames";
import { Button } from "./Button";
import { DialogFrame } from "./DialogFrame";
import { ErrorBanner } from "./ErrorBanner";

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  onConfirm: () => unknown;
  onCancel: () => void;
  // Why the confirmed action failed; the dialog stays open so it can be tried again or cancelled.
  error?: string | null;
}

// The owner shows and hides the dialog; a click on the dimmed page does not close it, Escape cancels.
// The confirm button acts once: it is disabled from its first click until the action fails.
export function ConfirmDialog({
  title,
  message,
  confirmLabel,
  onConfirm,
  onCancel,
  error,
}: ConfirmDialogProps) {
  const button = "py-1.75 px-3.5 rounded-control text-control";
  const [confirmed, setConfirmed] = useState(false);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);
  useEffect(() => {
    if (error) setConfirmed(false);
  }, [error]);
  // An action that answers with a promise may be tried again once it has settled with the dialog
  // still open.
  const confirm = () => {
    setConfirmed(true);
    const result = onConfirm();
    if (result instanceof Promise) {
      const again = () => {
        if (open.current) setConfirmed(false);
      };
      void result.then(again, again);
    }
    return result;
  };
  return (
    <DialogFrame
      dim={70}
      onEscape={onCancel}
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
        {/* The focus starts on Cancel, so that Enter or Space never confirms a deletion by
            accident. */}
        <Button data-autofocus variant="outline" onClick={onCancel} className={button}>
          Cancel
        </Button>
        <Button
          variant="danger"
          disabled={confirmed}
          onClick={confirm}
          className={cx(button, confirmed && "opacity-60 cursor-default")}
        >
          {confirmLabel}
        </Button>
      </div>
    </DialogFrame>
  );
}
