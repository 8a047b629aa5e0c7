import {
  severityStyles,
  triageStatusLabels,
  untriagedStatusLabel,
} from "../../../components/statusStyles";
import { formatLocalDate } from "../../../lib/dates";
import type { ActivityItem, DashboardStats } from "../../../lib/records";

// The page computes nothing but bar widths, plurals and ages; every figure is the back end's.

const half = (name: string) => `color-mix(in srgb, var(--color-${name}) 50%, transparent)`;

// The severity bars: the severity hues at half strength.
export const dashboardBarColors: Record<number, string> = {
  4: half("red-500"),
  3: half("orange-500"),
  2: half("yellow-500"),
  1: half("green-500"),
  0: half("blue-500"),
};

export interface BreakdownRow {
  key: string;
  label: string;
  labelColor: string;
  barColor: string;
  count: number;
  // The filled share of the track, 0 to 100: the largest row fills it.
  percent: number;
}

// Counts against the largest of them, at least 1, so that all-zero rows show empty bars.
function scaled(rows: Omit<BreakdownRow, "percent">[]): BreakdownRow[] {
  const scale = Math.max(1, ...rows.map((row) => row.count));
  return rows.map((row) => ({ ...row, percent: (row.count / scale) * 100 }));
}

const countOf = (value: unknown) => (typeof value === "number" ? value : 0);

export function severityRows(bySeverity: DashboardStats["findingsBySeverity"]): BreakdownRow[] {
  return scaled(
    [4, 3, 2, 1, 0].map((severity) => ({
      key: String(severity),
      label: severityStyles[severity].label,
      labelColor: severityStyles[severity].color,
      barColor: dashboardBarColors[severity],
      count: countOf((bySeverity as Record<string, unknown>)[String(severity)]),
    })),
  );
}

const triageOrder = ["untriaged", "investigating", "send_email", "emailed"] as const;

export function triageRows(byStatus: DashboardStats["triageByStatus"]): BreakdownRow[] {
  return scaled(
    triageOrder.map((status) => {
      const style = status === "untriaged" ? untriagedStatusLabel : triageStatusLabels[status];
      return {
        key: status,
        label: style.label,
        labelColor: style.color,
        barColor: `color-mix(in srgb, ${style.color} 50%, transparent)`,
        count: countOf(byStatus[status]),
      };
    }),
  );
}

// "1 finding", "0 findings", "2 findings".
export function counted(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

const minute = 60_000;

// How long ago a time was, in whole units (fractions dropped); a month or more is the local date.
export function formatRelativeTime(time: string, now: number = Date.now()): string {
  const instant = new Date(time).getTime();
  if (Number.isNaN(instant)) return formatLocalDate(time);
  const minutes = Math.floor((now - instant) / minute);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return formatLocalDate(time);
}

// An activity row leads to a scan's findings only when it names the scan, its engagement and its
// client.
export function activityTarget(
  item: ActivityItem,
): { clientId: string; engagementId: string; scanId: string } | null {
  const { clientId, engagementId, scanId } = item;
  return clientId && engagementId && scanId ? { clientId, engagementId, scanId } : null;
}
