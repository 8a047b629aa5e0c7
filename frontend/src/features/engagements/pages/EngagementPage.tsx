import { Breadcrumb } from "../../../components/Breadcrumb";
import { useState, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { errorText, failureMessage } from "../../../lib/commands";
import type { Client, Engagement, EngagementSummary } from "../../../lib/records";
import {
  navigationStore,
  useEntryState,
  useNavigationStore,
} from "../../../stores/navigationStore";
import { openReportPreview } from "../../reports/api/preview";
import { useScans } from "../../scans/api/scans";
import { useSettings } from "../../settings/api/settings";
import { useDeleteEngagement, useEngagementSummary } from "../api/engagements";
import {
  EngagementDashboardPanel,
  type ReviewFilter,
} from "../components/EngagementDashboardPanel";
import { EditEngagementDialog } from "../components/EngagementDialogs";
import { EngagementSummaryPanel } from "../components/EngagementSummaryPanel";
import { useStoredClient } from "../../clients/api/clients";

// The error's message when it is an error object, else its text.
// The dashboard document of an engagement: the summary, the engagement's and the client's names, the
// firm's name and logo and the client's logo.
export type DashboardComposer = (
  summary: EngagementSummary,
  engagementName: string,
  clientName: string,
  firmName: string | null,
  firmLogo: string | null,
  clientLogo: string | null,
) => string;

// What the page hands the comparison of its engagement's two newest scans.
export interface ComparisonViewProps {
  engagementId: string;
  engagementName: string;
  clientName: string;
  firmName: string | null;
  firmLogo: string | null;
  clientLogo: string | null;
  onClose: () => void;
  onOpenPreview: (document: string, title: string) => void;
  onNavigateToFinding: (findingId: string, scanId: string, findingIds: string[]) => void;
}

// The blocks of other areas; the frame supplies them.
export interface EngagementPageProps {
  scansSection?: (
    client: Client,
    engagement: Engagement,
    onViewComparison: () => void,
  ) => ReactNode;
  comparisonView?: (props: ComparisonViewProps) => ReactNode;
  reportPreview?: (title: string, document: string, onBack: () => void) => ReactNode;
  composeDashboard?: DashboardComposer;
}

// A setting that is missing or empty is passed on as none.
function settingOrNull(value: string | undefined): string | null {
  return value ? value : null;
}

// The engagement's name and type, with its actions; the dashboard export shows once there is a
// summary to export and a composer to export it with.
function EngagementHeader({
  engagement,
  onDelete,
  onEdit,
  exporting,
  onExportDashboard,
}: {
  engagement: Engagement;
  onDelete: () => void;
  onEdit: () => void;
  exporting: boolean;
  onExportDashboard?: () => void;
}) {
  return (
    <header className="flex items-start justify-between gap-4">
      <div className="min-w-0">
        <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">
          Engagement
        </div>
        <h1 className="m-0 mt-0.5 text-title font-bold wrap-anywhere">{engagement.name}</h1>
        {engagement.engagementType && (
          <div className="text-control text-fg-secondary mt-0.5">{engagement.engagementType}</div>
        )}
      </div>
      <div className="flex gap-2 shrink-0">
        <Button
          variant="danger"
          onClick={onDelete}
          className="py-1.75 px-3.5 rounded-control text-control"
        >
          Delete
        </Button>
        <Button
          variant="outline"
          onClick={onEdit}
          className="py-1.75 px-3.5 rounded-control text-control"
        >
          Edit
        </Button>
        {onExportDashboard && (
          <Button
            variant="outline"
            onClick={onExportDashboard}
            disabled={exporting}
            className="py-1.75 px-3.5 rounded-control text-control disabled:opacity-60"
          >
            {exporting ? "Exporting…" : "Export Dashboard"}
          </Button>
        )}
      </div>
    </header>
  );
}

export function EngagementPage({
  scansSection,
  comparisonView,
  reportPreview,
  composeDashboard,
}: EngagementPageProps) {
  const picked = useNavigationStore((s) => s.currentClient);
  const client = useStoredClient(picked);
  const engagement = useNavigationStore((s) => s.currentEngagement);
  const summary = useEngagementSummary(engagement?.id ?? null);
  const scans = useScans(engagement?.id ?? null, "engagement scans");
  const settings = useSettings();
  const remove = useDeleteEngagement();
  const [editing, setEditing] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  // The comparison, the dashboard panel and the preview stay as they were left in the page's entry.
  const [comparing, setComparing] = useEntryState("comparing", false);
  const [dashboardExpanded, setDashboardExpanded] = useEntryState("dashboard expanded", true);
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [preview, setPreview] = useEntryState<{ title: string; document: string } | null>(
    "preview",
    null,
  );

  if (!client || !engagement)
    return (
      <div className="p-6 text-fg-secondary">
        {picked && !client
          ? "The client of this engagement was deleted."
          : "No engagement selected."}
      </div>
    );

  const nav = () => navigationStore.getState();
  const firmName = settingOrNull(settings.data?.firmName);
  const firmLogo = settingOrNull(settings.data?.firmLogo);
  const clientLogo = client.logo ?? null;
  const scanList = scans.data ?? [];

  const exportDashboard = async () => {
    if (!summary.data || !composeDashboard) return;
    setExporting(true);
    setExportError(null);
    try {
      const html = composeDashboard(
        summary.data,
        engagement.name,
        client.name,
        firmName,
        firmLogo,
        clientLogo,
      );
      await openReportPreview(html);
      setPreview({ title: `Engagement Dashboard — ${engagement.name}`, document: html });
    } catch (failure) {
      setExportError(`Export failed: ${errorText(failure)}`);
    } finally {
      setExporting(false);
    }
  };

  // The review chips open the newest scan's findings with the chip's filter set; the scans list
  // supplies the record, or its first scan when the newest is not (yet) in it.
  const newest = summary.data?.mostRecentScan;
  const openFiltered = newest
    ? (filter: ReviewFilter) => {
        const scan = scanList.find((s) => s.id === newest.id) ?? scanList[0];
        if (!scan) return;
        nav().openScan("findings", client, engagement, scan, filter);
      }
    : undefined;

  const openFinding = (findingId: string, scanId: string, findingIds: string[]) => {
    const scan = scanList.find((s) => s.id === scanId);
    nav().setFindingNavList(findingIds, "findings", scanId);
    setComparing(false);
    nav().navigateTo(
      { page: "finding-detail", findingId },
      // The finding's page is about this engagement's scan, even one its list does not hold yet: no
      // scope browsed before stays named beside it.
      { findingsClient: client, findingsEngagement: engagement, findingsScan: scan ?? null },
    );
  };

  const deleteEngagement = () =>
    remove.mutate(engagement.id, {
      // The page left behind keeps its engagement, and says it was deleted when Back shows it.
      onSuccess: () =>
        nav().navigateTo(
          { page: "client", clientId: client.id },
          { currentEngagement: null, currentScan: null },
        ),
    });

  // The preview takes the page's place; the page stays mounted underneath, so that going back finds
  // it as it was.
  const previewing = preview !== null && reportPreview !== undefined;
  return (
    <>
      {previewing && reportPreview(preview.title, preview.document, () => setPreview(null))}
      <div className="p-6 flex flex-col gap-4 max-w-300" hidden={previewing}>
        <Breadcrumb
          items={[
            { label: "Clients", onClick: () => nav().navigateTo({ page: "home" }) },
            {
              label: client.name,
              onClick: () => nav().navigateTo({ page: "client", clientId: client.id }),
            },
            { label: engagement.name },
          ]}
        />
        {exportError && (
          <ErrorBanner message={exportError} onDismiss={() => setExportError(null)} />
        )}
        {summary.error && (
          <ErrorBanner
            message={`Failed to load engagement summary: ${failureMessage(summary.error)}`}
          />
        )}
        <EngagementHeader
          engagement={engagement}
          onDelete={() => setConfirmingDelete(true)}
          onEdit={() => setEditing(true)}
          exporting={exporting}
          onExportDashboard={
            summary.data && composeDashboard ? () => void exportDashboard() : undefined
          }
        />
        <EngagementSummaryPanel engagement={engagement} />
        {summary.data && (
          <EngagementDashboardPanel
            summary={summary.data}
            isExpanded={dashboardExpanded}
            onToggle={() => setDashboardExpanded((open) => !open)}
            onFilterNavigate={openFiltered}
          />
        )}
        {scansSection?.(client, engagement, () => setComparing(true))}
        {editing && (
          <EditEngagementDialog
            engagement={engagement}
            clientId={client.id}
            onClose={() => setEditing(false)}
          />
        )}
        {confirmingDelete && (
          <ConfirmDialog
            title="Delete Engagement"
            message={`Delete "${engagement.name}"? This will permanently delete all scans and findings associated with this engagement. This cannot be undone.`}
            confirmLabel="Delete Engagement"
            onConfirm={deleteEngagement}
            onCancel={() => setConfirmingDelete(false)}
          />
        )}
        {comparing &&
          comparisonView?.({
            engagementId: engagement.id,
            engagementName: engagement.name,
            clientName: client.name,
            firmName,
            firmLogo,
            clientLogo,
            onClose: () => setComparing(false),
            onOpenPreview: (document, title) => {
              setComparing(false);
              setPreview({ title, document });
            },
            onNavigateToFinding: openFinding,
          })}
      </div>
    </>
  );
}
