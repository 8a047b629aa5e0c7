import type { ReactNode } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { cx } from "../../../lib/classNames";

// The modal frame of the client and contact dialogs.
export function FormDialog({
  title,
  width,
  scrolls,
  children,
  onClose,
}: {
  title: string;
  // Escape closes the dialog as its Cancel button does.
  onClose: () => void;
  width: "max-w-100" | "max-w-110";
  scrolls?: boolean;
  children: ReactNode;
}) {
  return (
    <DialogFrame
      dim={70}
      onEscape={onClose}
      role="dialog"
      aria-modal="true"
      aria-label={title}
      className={cx(
        "w-full bg-surface border-line-strong rounded-dialog p-6 text-fg",
        width,
        scrolls && "max-h-[90vh] overflow-y-auto",
      )}
    >
      <h2 className="text-heading font-bold m-0 mb-4">{title}</h2>
      {children}
    </DialogFrame>
  );
}

export function DialogButtons({
  busy,
  label,
  busyLabel,
  onCancel,
  onSubmit,
}: {
  busy: boolean;
  label: string;
  busyLabel: string;
  onCancel: () => void;
  onSubmit: () => void;
}) {
  const size = "py-2 px-4 rounded-control text-control font-semibold";
  return (
    <div className="flex justify-end gap-2 mt-5">
      <Button variant="outline" onClick={onCancel} className={size}>
        Cancel
      </Button>
      <Button submits disabled={busy} onClick={onSubmit} className={cx(size, busy && "opacity-60")}>
        {busy ? busyLabel : label}
      </Button>
    </div>
  );
}
