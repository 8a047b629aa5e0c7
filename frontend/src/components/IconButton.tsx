import type { ComponentPropsWithRef } from "react";
import { cx } from "../lib/classNames";
import { useSingleFlight } from "./singleFlight";

// A button that shows only an icon or a sign (×): its label is for assistive technology.
export function IconButton({
  label,
  type = "button",
  className,
  onClick,
  ...rest
}: ComponentPropsWithRef<"button"> & { label: string }) {
  const flight = useSingleFlight(onClick);
  return (
    <button
      type={type}
      aria-label={label}
      aria-busy={flight.busy || undefined}
      onClick={flight.onClick}
      className={cx("bg-transparent border-none cursor-pointer", className)}
      {...rest}
    />
  );
}
