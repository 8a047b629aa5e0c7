import type { ComponentPropsWithRef } from "react";
import { cx } from "../lib/classNames";
import { useSingleFlight } from "./singleFlight";

// The colours of a button; its size and corners are the caller's, given as classes.
const variants = {
  primary:
    "bg-accent text-fg cursor-pointer disabled:bg-line disabled:text-fg-secondary disabled:cursor-not-allowed",
  outline: "bg-transparent border border-line-strong text-fg cursor-pointer",
  danger: "bg-danger/12 border border-danger/35 text-danger-fg-pale cursor-pointer",
  // A line of accent text that acts.
  link: "bg-transparent text-accent cursor-pointer disabled:text-fg-muted disabled:cursor-not-allowed",
  // Nothing of its own: a tab, a row or a toggle drawn wholly by the caller's classes.
  bare: "",
};

export type ButtonVariant = keyof typeof variants;

// A dialog's Enter presses its primary button (see DialogFrame); `submits` names it where the
// dialog has several or its main action has another look.
export function Button({
  variant = "primary",
  type = "button",
  submits,
  className,
  onClick,
  ...rest
}: ComponentPropsWithRef<"button"> & { variant?: ButtonVariant; submits?: boolean }) {
  const flight = useSingleFlight(onClick);
  return (
    <button
      type={type}
      className={cx(variants[variant], className)}
      data-primary={variant === "primary" ? "" : undefined}
      data-submits={submits ? "" : undefined}
      aria-busy={flight.busy || undefined}
      onClick={flight.onClick}
      {...rest}
    />
  );
}
