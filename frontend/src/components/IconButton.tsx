import type { ComponentPropsWithRef } from "react";
import { cx } from "../lib/classNames";

// A button that shows only an icon or a sign (×): its label is for assistive technology.
export function IconButton({
  label,
  type = "button",
  className,
  ...rest
}: ComponentPropsWithRef<"button"> & { label: string }) {
  return (
    <button
      type={type}
      aria-label={label}
      className={cx("bg-transparent border-none cursor-pointer", className)}
      {...rest}
    />
  );
}
