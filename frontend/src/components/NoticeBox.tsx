import type { ReactNode } from "react";
import { cx } from "../lib/classNames";
import { Icon } from "./Icon";
import { IconButton } from "./IconButton";

const tones = {
  success: "bg-success-bg border-success-line text-success-fg",
  warning: "bg-warning/10 border-warning/35 text-warning-fg",
  error: "bg-danger-bg border-danger-line text-danger-fg",
};

// A boxed message: done (with a check mark), a warning (with a triangle) or a failure; with
// `onDismiss`, a × that calls it.
export function NoticeBox({
  tone,
  className,
  onDismiss,
  children,
}: {
  tone: keyof typeof tones;
  className?: string;
  onDismiss?: () => void;
  children: ReactNode;
}) {
  return (
    <div
      role={tone === "error" ? "alert" : "status"}
      className={cx(
        "flex items-start gap-2 py-2.5 px-3 rounded-card border text-body",
        tones[tone],
        className,
      )}
    >
      {tone === "success" && <Icon name="check" size={16} className="shrink-0 mt-px" />}
      {tone === "warning" && <Icon name="warning" size={16} className="shrink-0 mt-px" />}
      <div className="flex-1 min-w-0 wrap-anywhere">{children}</div>
      {onDismiss && (
        <IconButton
          label="Dismiss"
          onClick={onDismiss}
          className="text-inherit text-section leading-none opacity-70 hover:opacity-100"
        >
          ×
        </IconButton>
      )}
    </div>
  );
}

// Where an export was written; it stays until dismissed or the next export, so the path can be read
// and copied.
export function SavedToNotice({ path, onDismiss }: { path: string; onDismiss: () => void }) {
  return (
    <NoticeBox tone="success" onDismiss={onDismiss}>
      <span data-selectable>Saved to {path}</span>
    </NoticeBox>
  );
}
