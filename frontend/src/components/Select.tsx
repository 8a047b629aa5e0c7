import type { ComponentPropsWithRef } from "react";
import { cx } from "../lib/classNames";

// A choice drawn in the page's colours: WebKitGTK paints a native select white whatever its
// background, so the native look is switched off and the arrow drawn here.
export function Select({
  className,
  wide = false,
  ...rest
}: ComponentPropsWithRef<"select"> & { wide?: boolean }) {
  return (
    <span className={cx("relative inline-flex", wide && "w-full")}>
      <select
        className={cx(
          "appearance-none bg-page border border-line-strong rounded-control pr-7 cursor-pointer",
          className,
        )}
        {...rest}
      />
      <span
        aria-hidden="true"
        className="pointer-events-none absolute right-2.5 top-1/2 -translate-y-1/2 text-caption text-fg-secondary"
      >
        ▾
      </span>
    </span>
  );
}
