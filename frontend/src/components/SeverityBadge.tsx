import { cx } from "../lib/classNames";
import { severityStyle } from "./statusStyles";

// `textColor` replaces the severity's own text colour where a screen sets the badge on its own palette.
export function SeverityBadge({
  severity,
  large = false,
  textColor,
}: {
  severity: number | null | undefined;
  large?: boolean;
  textColor?: string;
}) {
  const style = severityStyle(severity);
  return (
    <span
      className={cx(
        "inline-block font-bold border rounded-chip py-0.5 px-1.75 whitespace-nowrap",
        large ? "text-body" : "text-caption",
      )}
      style={{
        color: textColor ?? style.color,
        background: style.background,
        borderColor: style.border,
      }}
    >
      {style.label}
    </span>
  );
}
