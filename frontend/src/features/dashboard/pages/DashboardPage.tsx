import { useRef, useState, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Icon } from "../../../components/Icon";
import { Spinner } from "../../../components/Spinner";
import { cx } from "../../../lib/classNames";
import { failureMessage } from "../../../lib/commands";
import { formatLocalDate } from "../../../lib/dates";
import type { ActivityItem, DashboardStats, RecentScan } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { getScans } from "../../scans/api/scans";
import { getClients } from "../../clients/api/clients";
import { getEngagements } from "../../engagements/api/engagements";
import { useDashboardStats } from "../api/dashboard";
import { StatCard } from "../components/StatCard";
import {
  activityTarget,
  counted,
  formatRelativeTime,
  severityRows,
  triageRows,
  type BreakdownRow,
} from "../components/dashboardRules";

const caption = "text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary";
const panel = "bg-surface border border-line rounded-card p-4.5 min-w-0";

function Panel({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className={panel}>
      <div className={cx(caption, "mb-3.5")}>{title}</div>
      {children}
    </section>
  );
}

function Breakdown({ rows, labelWidth }: { rows: BreakdownRow[]; labelWidth: number }) {
  return (
    <div className="grid grid-cols-1 gap-2.5">
      {rows.map((row) => (
        <div
          key={row.key}
          className="flex items-center gap-3 text-control"
          data-testid="breakdown-row"
        >
          <span
            className="shrink-0 font-semibold text-body whitespace-nowrap"
            style={{ width: labelWidth, color: row.labelColor }}
          >
            {row.label}
          </span>
          <div className="flex-1 h-1.5 bg-page rounded-chip overflow-hidden">
            <div
              data-testid="breakdown-bar"
              className="h-full rounded-chip transition-[width] duration-300"
              style={{ width: `${row.percent}%`, background: row.barColor }}
            />
          </div>
          <span className="w-10 text-right tabular-nums">{row.count}</span>
        </div>
      ))}
    </div>
  );
}

const rowBox =
  "block w-full text-left py-2.5 px-3 rounded-control border-none bg-transparent text-fg";

// A row that opens something: inert while any open runs, dimmed while it is the one opening.
function OpenRow({
  openingId,
  ownId,
  onOpen,
  children,
}: {
  openingId: string | null;
  ownId: string;
  onOpen: () => void;
  children: ReactNode;
}) {
  return (
    <Button
      variant="bare"
      disabled={openingId !== null}
      onClick={onOpen}
      className={cx(
        rowBox,
        openingId === null && "cursor-pointer hover:bg-elevated",
        openingId === ownId && "opacity-60",
      )}
    >
      {children}
    </Button>
  );
}

function RecentScans({
  scans,
  openingId,
  onOpen,
}: {
  scans: RecentScan[];
  openingId: string | null;
  onOpen: (scan: RecentScan) => void;
}) {
  if (scans.length === 0)
    return <div className="text-control text-fg-muted">No scans imported yet</div>;
  return (
    <div className="grid grid-cols-1 gap-1">
      {scans.map((scan) => (
        <OpenRow
          key={scan.id}
          openingId={openingId}
          ownId={scan.engagementId}
          onOpen={() => onOpen(scan)}
        >
          <div className="flex items-baseline justify-between gap-3">
            <span className="font-semibold text-control truncate">{scan.name}</span>
            <span className="shrink-0 text-detail text-fg-muted">
              {formatLocalDate(scan.importedAt)}
            </span>
          </div>
          <div className="text-body text-fg-secondary truncate">
            {scan.clientName} · {scan.engagementName}
          </div>
          <div className="text-detail text-fg-muted">
            {counted(scan.findingCount, "finding")} · {counted(scan.hostCount, "host")}
          </div>
        </OpenRow>
      ))}
    </div>
  );
}

function ActivityRow({ item }: { item: ActivityItem }) {
  const mail = item.type === "email_sent";
  return (
    <div className="flex items-start gap-3 min-w-0">
      <span
        className={cx("mt-0.5 shrink-0", mail ? "text-mail-fg" : "text-info-fg")}
        data-testid={mail ? "activity-mail" : "activity-upload"}
      >
        <Icon name={mail ? "mail" : "upload"} size={15} />
      </span>
      <div className="min-w-0">
        <div className="text-control truncate">{item.description}</div>
        <div className="text-detail text-fg-muted">{formatRelativeTime(item.timestamp)}</div>
      </div>
    </div>
  );
}

function RecentActivity({
  items,
  openingId,
  onOpen,
}: {
  items: ActivityItem[];
  openingId: string | null;
  onOpen: (target: { clientId: string; engagementId: string; scanId: string }) => void;
}) {
  if (items.length === 0) return <div className="text-control text-fg-muted">No activity yet</div>;
  return (
    <div className="grid grid-cols-1 gap-1">
      {items.map((item, index) => {
        const target = activityTarget(item);
        const key = `${item.type}-${item.timestamp}-${index}`;
        if (!target)
          return (
            <div key={key} className={cx(rowBox, "cursor-default")}>
              <ActivityRow item={item} />
            </div>
          );
        return (
          <OpenRow
            key={key}
            openingId={openingId}
            ownId={target.scanId}
            onOpen={() => onOpen(target)}
          >
            <ActivityRow item={item} />
          </OpenRow>
        );
      })}
    </div>
  );
}

// One open at a time: every row ignores clicks until the reads of the running one are done.
function useOpener() {
  const [openError, setOpenError] = useState<string | null>(null);
  const [openingId, setOpeningId] = useState<string | null>(null);
  const running = useRef(false);

  const open = async (id: string, failure: string, work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setOpenError(null);
    setOpeningId(id);
    try {
      await work();
    } catch (error) {
      setOpenError(`${failure}: ${failureMessage(error)}`);
    } finally {
      running.current = false;
      setOpeningId(null);
    }
  };

  // A record deleted since the figures were read makes the click do nothing.
  const openEngagement = (clientId: string, engagementId: string) =>
    open(engagementId, "Failed to open engagement", async () => {
      const [clients, engagements] = await Promise.all([getClients(), getEngagements(clientId)]);
      const client = clients.find((c) => c.id === clientId);
      const engagement = engagements.find((e) => e.id === engagementId);
      if (!client || !engagement) return;
      navigationStore
        .getState()
        .navigateTo(
          { page: "engagement", clientId, engagementId },
          { currentClient: client, currentEngagement: engagement },
        );
    });

  const openFindings = (target: { clientId: string; engagementId: string; scanId: string }) =>
    open(target.scanId, "Failed to open findings", async () => {
      const { clientId, engagementId, scanId } = target;
      const [clients, engagements, scans] = await Promise.all([
        getClients(),
        getEngagements(clientId),
        getScans(engagementId),
      ]);
      const client = clients.find((c) => c.id === clientId);
      const engagement = engagements.find((e) => e.id === engagementId);
      const scan = scans.find((s) => s.id === scanId);
      if (!client || !engagement || !scan) return;
      navigationStore.getState().openScan("findings", client, engagement, scan);
    });

  return { openError, openingId, openEngagement, openFindings };
}

// The findings of the scan chosen last in the findings area, or its scan picker.
function showFindings() {
  const nav = navigationStore.getState();
  const { findingsClient: client, findingsEngagement: engagement, findingsScan: scan } = nav;
  if (client && engagement && scan) nav.openScan("findings", client, engagement, scan);
  else nav.setShowFindingsScanSelector(true);
}

const navigate = (page: "home" | "email-queue") => () =>
  navigationStore.getState().navigateTo({ page });

function Tiles({ stats }: { stats: DashboardStats }) {
  return (
    <div className="grid grid-cols-[repeat(auto-fit,minmax(160px,1fr))] gap-3.5">
      <StatCard label="Clients" value={stats.totalClients} onClick={navigate("home")} />
      <StatCard label="Engagements" value={stats.activeEngagements} />
      <StatCard label="Scans" value={stats.totalScans} />
      <StatCard label="Findings" value={stats.totalFindings} onClick={showFindings} />
      <StatCard
        label="Pending Emails"
        value={stats.emailQueueCount}
        valueColor={stats.emailQueueCount > 0 ? "var(--color-amber-500)" : undefined}
        onClick={navigate("email-queue")}
      />
      <StatCard
        label="Emails Sent"
        value={stats.triageByStatus.emailed}
        onClick={navigate("email-queue")}
      />
    </div>
  );
}

const centred = "flex flex-col items-center justify-center gap-3.5 py-16";

// The start page: the totals across all clients, the two breakdowns, the newest scans and activity.
export function DashboardPage() {
  const stats = useDashboardStats();
  const { openError, openingId, openEngagement, openFindings } = useOpener();
  const refetch = () => void stats.refetch();

  if (stats.error)
    return (
      <div className={cx(centred, "px-7")}>
        <ErrorBanner message={`Failed to load dashboard: ${failureMessage(stats.error)}`} />
        <Button onClick={refetch} className="py-2 px-4 rounded-control text-control font-semibold">
          Retry
        </Button>
      </div>
    );
  if (!stats.data)
    return (
      <div className={cx(centred, "text-fg-secondary")}>
        <Spinner />
        Loading dashboard...
      </div>
    );
  const data = stats.data;
  if (data.totalClients === 0)
    return (
      <EmptyState
        icon="🚀"
        title="Welcome to Orvanta Report"
        subtitle="Get started by creating your first client, then add an engagement and import a Nessus scan."
        action={{ label: "Create First Client", onClick: navigate("home") }}
      />
    );

  return (
    <div className="p-7 grid grid-cols-1 gap-5">
      <div className="flex items-end justify-between gap-4">
        <div>
          <div className={caption}>Dashboard</div>
          <h1 className="text-title font-bold m-0 mt-0.5">Dashboard</h1>
        </div>
        <Button
          variant="outline"
          onClick={refetch}
          disabled={stats.isFetching}
          className="flex items-center gap-2 py-2 px-3.5 rounded-control text-control disabled:opacity-60 disabled:cursor-default"
        >
          <span
            className={cx("flex", stats.isFetching && "animate-[orvantaSpin_1s_linear_infinite]")}
          >
            <Icon name="refresh" size={14} />
          </span>
          Refresh
        </Button>
      </div>
      {openError && <ErrorBanner message={openError} />}
      <Tiles stats={data} />
      <div className="grid grid-cols-2 gap-3.5">
        <Panel title="Severity Breakdown">
          <Breakdown rows={severityRows(data.findingsBySeverity)} labelWidth={96} />
        </Panel>
        <Panel title="Triage Status">
          <Breakdown rows={triageRows(data.triageByStatus)} labelWidth={110} />
        </Panel>
      </div>
      <div className="grid grid-cols-2 gap-3.5">
        <Panel title="Recent Scans">
          <RecentScans
            scans={data.recentScans}
            openingId={openingId}
            onOpen={(scan) => void openEngagement(scan.clientId, scan.engagementId)}
          />
        </Panel>
        <Panel title="Recent Activity">
          <RecentActivity
            items={data.recentActivity}
            openingId={openingId}
            onOpen={(target) => void openFindings(target)}
          />
        </Panel>
      </div>
    </div>
  );
}
