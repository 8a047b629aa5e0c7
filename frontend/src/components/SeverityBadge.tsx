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
      style={{
        display: "inline-block",
        fontWeight: 700,
        fontSize: large ? 13 : 11,
        color: style.color,
        background: style.background,
        border: `1px solid ${style.border}`,
        borderRadius: 4,
        padding: "2px 7px",
        whiteSpace: "nowrap",
      }}
    >
      {style.label}
    </span>
  );
}
