import type { ReactNode } from "react";
import { Button } from "../../../components/Button";
import {
  severityBarColors,
  severityStyles,
  severityTextColors,
} from "../../../components/statusStyles";
import { cx } from "../../../lib/classNames";
import {
  reviewFigures,
  severityBars,
  trendRows,
  type TrendDirection,
} from "../../../lib/engagementFigures";
import type { EngagementSummary } from "../../../lib/records";

export type ReviewFilter = "reviewed" | "unreviewed" | "dismissed";

const muted = "var(--color-fg-muted)";

const trendColors: Record<TrendDirection, string> = {
  up: "var(--color-red-300)",
  down: "var(--color-green-200)",
  same: muted,
};

function Block({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="bg-page border border-line rounded-card p-3.5 min-w-0">
      <h3 className="m-0 mb-3 text-caption font-bold uppercase tracking-[0.08em] text-fg-secondary">
        {title}
      </h3>
      {children}
    </div>
  );
}

function SeverityBreakdown({ summary }: { summary: EngagementSummary }) {
  return (
    <div className="flex flex-col gap-2">
      {severityBars(summary.severityCounts).map(({ key, count, percent }) => (
        <div key={key} data-testid={`severity-row-${key}`} className="flex items-center gap-2.5">
          <span className="w-15 shrink-0 text-detail text-fg-secondary">
            {severityStyles[Number(key)].label}
          </span>
          <div className="flex-1 h-2 rounded-chip bg-elevated overflow-hidden">
            <div
              data-testid="severity-bar"
              className="h-full rounded-chip"
              style={{ width: `${percent}%`, background: severityBarColors[key] }}
            />
          </div>
          <span
            className="w-8 shrink-0 text-right text-body font-bold"
            style={{ color: count > 0 ? severityTextColors[key] : muted }}
          >
            {count}
          </span>
        </div>
      ))}
    </div>
  );
}

const chips: { filter: ReviewFilter; label: string; tint: string; hover: string }[] = [
  {
    filter: "reviewed",
    label: "Reviewed",
    tint: "bg-success/12 border-success/30 text-success-fg-pale",
    hover: "hover:bg-success/25",
  },
  {
    filter: "unreviewed",
    label: "Unreviewed",
    tint: "bg-caution/12 border-caution/30 text-caution-fg",
    hover: "hover:bg-caution/25",
  },
  {
    filter: "dismissed",
    label: "Dismissed",
    tint: "bg-neutral/12 border-neutral/30 text-fg-secondary",
    hover: "hover:bg-neutral/25",
  },
];

function ReviewProgress({
  summary,
  onFilterNavigate,
}: {
  summary: EngagementSummary;
  onFilterNavigate?: (filter: ReviewFilter) => void;
}) {
  const { reviewedPercent } = reviewFigures(summary);
  const counts: Record<ReviewFilter, number> = {
    reviewed: summary.reviewedCount,
    unreviewed: summary.unreviewedCount,
    dismissed: summary.dismissedCount,
  };
  return (
    <div className="flex flex-col gap-2.5">
      <div className="flex justify-between text-body">
        <span className="text-fg-secondary">Reviewed</span>
        <span className="font-bold">{reviewedPercent}%</span>
      </div>
      <div className="h-2 rounded-chip bg-elevated overflow-hidden">
        <div
          data-testid="review-bar"
          className="h-full rounded-chip bg-success"
          style={{ width: `${reviewedPercent}%` }}
        />
      </div>
      <div className="flex flex-wrap gap-2">
        {chips.map(({ filter, label, tint, hover }) => {
          const text = (
            <>
              <strong>{counts[filter]}</strong> {label}
            </>
          );
          const chip = "border rounded-chip py-1 px-2 text-detail";
          return onFilterNavigate ? (
            <Button
              variant="bare"
              key={filter}
              onClick={() => onFilterNavigate(filter)}
              className={cx(chip, tint, hover, "cursor-pointer")}
            >
              {text}
            </Button>
          ) : (
            <span key={filter} data-testid="review-chip" className={cx(chip, tint)}>
              {text}
            </span>
          );
        })}
      </div>
    </div>
  );
}

function Trending({ summary }: { summary: EngagementSummary }) {
  if (!summary.previousScan)
    return (
      <p className="m-0 text-body text-fg-muted">
        Load additional scan data to view trending information.
      </p>
    );
  const head = "pb-1.5 text-right font-semibold text-caption text-fg-secondary";
  return (
    <table className="w-full text-body">
      <thead>
        <tr>
          <th className={head} aria-label="Severity" />
          <th className={head}>Prev</th>
          <th className={head}>Cur</th>
          <th className={head}>Δ</th>
        </tr>
      </thead>
      <tbody>
        {trendRows(summary).map((row) => (
          <tr key={row.key} data-testid={`trend-row-${row.key}`}>
            <td className="py-0.5 text-fg-secondary">{severityStyles[Number(row.key)].label}</td>
            <td className="py-0.5 text-right">{row.previous}</td>
            <td className="py-0.5 text-right">{row.latest}</td>
            <td
              className="py-0.5 text-right font-bold"
              style={{ color: trendColors[row.direction] }}
            >
              {row.text}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Overview({ summary }: { summary: EngagementSummary }) {
  const figures = [
    { value: summary.totalFindings, label: "Findings", note: "excl. dismissed" },
    { value: summary.totalHosts, label: "Hosts", note: "across all scans" },
    { value: summary.scanCount, label: "Scans", note: "imported" },
    { value: summary.dismissedCount, label: "Dismissed", note: "findings" },
  ];
  return (
    <div className="grid grid-cols-2 gap-3">
      {figures.map(({ value, label, note }) => (
        <div key={label} data-testid="overview-figure">
          <div className="text-headline font-bold leading-tight">{value}</div>
          <div className="text-detail text-fg-secondary">{label}</div>
          <div className="text-caption text-fg-muted">{note}</div>
        </div>
      ))}
    </div>
  );
}

// The engagement's figures in four small views; it keeps no state, the page holds whether it is
// open. The review chips lead to the findings list only when the page can say which scan.
export function EngagementDashboardPanel({
  summary,
  isExpanded,
  onToggle,
  onFilterNavigate,
}: {
  summary: EngagementSummary;
  isExpanded: boolean;
  onToggle: () => void;
  onFilterNavigate?: (filter: ReviewFilter) => void;
}) {
  return (
    <section
      data-testid="engagement-dashboard"
      className="bg-surface border border-line rounded-card"
    >
      <Button
        variant="bare"
        aria-expanded={isExpanded}
        onClick={onToggle}
        className="w-full flex items-center justify-between bg-transparent border-none py-3.5 px-4.5 cursor-pointer text-fg-secondary hover:text-fg"
      >
        <span className="text-detail font-bold uppercase tracking-[0.08em]">
          Engagement Dashboard
        </span>
        <span
          aria-hidden
          className={cx("text-detail transition-transform", isExpanded && "rotate-180")}
        >
          ▾
        </span>
      </Button>
      {isExpanded && (
        <div className="grid grid-cols-2 gap-3 px-4.5 pb-4.5">
          <Block title="Severity Breakdown">
            <SeverityBreakdown summary={summary} />
          </Block>
          <Block title="Review Progress">
            <ReviewProgress summary={summary} onFilterNavigate={onFilterNavigate} />
          </Block>
          <Block title="Trending">
            <Trending summary={summary} />
          </Block>
          <Block title="Overview">
            <Overview summary={summary} />
          </Block>
        </div>
      )}
    </section>
  );
}
