import { cx } from "../lib/classNames";
import { severityStyle } from "./statusStyles";

export function SeverityBadge({
  severity,
  large = false,
}: {
  severity: number | null | undefined;
  large?: boolean;
}) {
  const style = severityStyle(severity);
  return (
    <span
      className={cx(
        "inline-block font-bold border rounded-chip py-0.5 px-1.75 whitespace-nowrap",
        large ? "text-[13px]" : "text-[11px]",
      )}
      style={{ color: style.color, background: style.background, borderColor: style.border }}
    >
      {style.label}
    </span>
  );
}
