import type { HTMLAttributes, MouseEvent } from "react";
import { cx } from "../lib/classNames";
import { useEscape } from "./useEscape";

export interface DialogFrameProps extends HTMLAttributes<HTMLDivElement> {
  // How dark the page behind gets: 70 or 75 per cent black.
  dim?: 70 | 75;
  // Start-up screens lie above everything, dialogs above the frame.
  layer?: "dialog" | "screen";
  // Called for a click on the dimmed page; without it such a click does nothing.
  onDismiss?: () => void;
  // Called for Escape while this is the topmost dialog; without it Escape does nothing (the start-up
  // screens cannot be left).
  onEscape?: () => void;
  overlayProps?: HTMLAttributes<HTMLDivElement> & { "data-testid"?: string };
}

// A dimmed, full-window layer with a bordered panel centred on it. The panel takes the rest of the
// props (role, labels, classes for its size and surface). No backdrop blur: WebKitGTK without GPU
// compositing leaves a blurred layer unpainted.
export function DialogFrame({
  dim = 75,
  layer = "dialog",
  onDismiss,
  onEscape,
  overlayProps,
  className,
  children,
  ...panel
}: DialogFrameProps) {
  useEscape(onEscape);
  const keep = onDismiss ? (event: MouseEvent) => event.stopPropagation() : undefined;
  return (
    <div
      {...overlayProps}
      onClick={onDismiss}
      className={cx(
        "fixed inset-0 flex items-center justify-center",
        dim === 70 ? "bg-shadow/70" : "bg-shadow/75",
        layer === "screen" ? "z-2000" : "z-1000",
      )}
    >
      <div {...panel} onClick={keep} className={cx("border", className)}>
        {children}
      </div>
    </div>
  );
}
