import type { Ref } from "react";
import { Button } from "../../../components/Button";
import { IconButton } from "../../../components/IconButton";
import { cx } from "../../../lib/classNames";
import type { ReportCheckIssue, ReportCheckResult } from "./checkReportData";
import { plural } from "./historyFormat";

function IssueRow({ issue }: { issue: ReportCheckIssue }) {
  return (
    <li className="flex gap-2.5 items-baseline text-body">
      <code
        className={cx(
          "font-mono text-caption shrink-0",
          issue.severity === "error" ? "text-danger-fg" : "text-warning-fg",
        )}
      >
        {issue.code}
      </code>
      <span className="wrap-anywhere" data-selectable>
        {issue.message}
      </span>
    </li>
  );
}

// The outcome of the two checks: red with errors, amber with warnings only, green with neither.
export function ValidationPanel({
  ref,
  result,
  expanded,
  onToggleExpanded,
  onDismiss,
}: {
  ref?: Ref<HTMLDivElement>;
  result: ReportCheckResult;
  expanded: boolean;
  onToggleExpanded: () => void;
  onDismiss: () => void;
}) {
  const errors = result.errors.length;
  const warnings = result.warnings.length;
  const tone =
    errors > 0
      ? { box: "bg-danger/10 border-danger/40", icon: "text-danger-fg", sign: "✕" }
      : warnings > 0
        ? { box: "bg-warning/10 border-warning/40", icon: "text-warning-fg", sign: "⚠" }
        : { box: "bg-success/10 border-success/40", icon: "text-success-fg", sign: "✓" };
  const headline =
    errors > 0
      ? `${plural(errors, "error")} found`
      : warnings > 0
        ? `Data validated — ${plural(warnings, "warning")}`
        : "Data validated — no issues found";
  return (
    <div
      ref={ref}
      role="status"
      data-testid="validation-panel"
      className={cx("rounded-card border p-3.5", tone.box)}
    >
      <div className="flex items-center gap-2.5">
        <span aria-hidden="true" className={cx("text-section font-bold", tone.icon)}>
          {tone.sign}
        </span>
        <span className="font-semibold text-control">{headline}</span>
        <span className="text-fg-muted text-body">
          ({result.summary.findingsChecked} findings, {result.summary.hostsChecked} hosts checked)
        </span>
        <span className="flex-1" />
        {errors + warnings > 0 && (
          <Button
            variant="bare"
            onClick={onToggleExpanded}
            className="bg-transparent border-none text-fg-secondary text-body cursor-pointer hover:text-fg"
          >
            {expanded ? "Collapse" : "Expand"}
          </Button>
        )}
        {errors === 0 && (
          <IconButton
            label="Close validation result"
            onClick={onDismiss}
            className="text-fg-secondary text-heading leading-none hover:text-fg"
          >
            ×
          </IconButton>
        )}
      </div>
      {expanded && errors + warnings > 0 && (
        <ul className="list-none m-0 mt-2.5 p-0 grid grid-cols-1 gap-1.5">
          {[...result.errors, ...result.warnings].map((issue, i) => (
            <IssueRow key={i} issue={issue} />
          ))}
        </ul>
      )}
    </div>
  );
}
