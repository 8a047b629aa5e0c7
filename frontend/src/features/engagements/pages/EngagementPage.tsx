import { Breadcrumb } from "../../../components/Breadcrumb";
import { useState, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { ErrorBanner } from "../../../components/ErrorBanner";
import type { Client, Engagement } from "../../../lib/records";
import { navigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { useDeleteEngagement, useEngagementSummary } from "../api/engagements";
import { EditEngagementDialog } from "../components/EngagementDialogs";
import { EngagementSummaryPanel } from "../components/EngagementSummaryPanel";

// The error's message when it is an error object, else its text.
function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface EngagementPageProps {
  // The scans block; the frame supplies it, since it belongs to the scans area.
  scansSection?: (client: Client, engagement: Engagement) => ReactNode;
}

export function EngagementPage({ scansSection }: EngagementPageProps) {
  const client = useNavigationStore((s) => s.currentClient);
  const engagement = useNavigationStore((s) => s.currentEngagement);
  const summary = useEngagementSummary(engagement?.id ?? null);
  const remove = useDeleteEngagement();
  const [editing, setEditing] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);

  if (!client || !engagement)
    return <div className="p-6 text-fg-secondary">No engagement selected.</div>;

  const nav = () => navigationStore.getState();

  const deleteEngagement = () =>
    remove.mutate(engagement.id, {
      onSuccess: () => {
        nav().setCurrentEngagement(null);
        nav().setCurrentScan(null);
        nav().navigateTo({ page: "client", clientId: client.id });
      },
    });

  return (
    <div className="p-6 flex flex-col gap-4 max-w-300">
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
      {summary.error && (
        <ErrorBanner message={`Failed to load engagement summary: ${messageOf(summary.error)}`} />
      )}
      <header className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <div className="text-[11px] font-bold uppercase tracking-[0.08em] text-fg-muted">
            Engagement
          </div>
          <h1 className="m-0 mt-0.5 text-[24px] font-bold wrap-anywhere">{engagement.name}</h1>
          {engagement.engagementType && (
            <div className="text-[14px] text-fg-secondary mt-0.5">{engagement.engagementType}</div>
          )}
        </div>
        <div className="flex gap-2 shrink-0">
          <Button
            variant="danger"
            onClick={() => setConfirmingDelete(true)}
            className="py-1.75 px-3.5 rounded-control text-[14px]"
          >
            Delete
          </Button>
          <Button
            variant="outline"
            onClick={() => setEditing(true)}
            className="py-1.75 px-3.5 rounded-control text-[14px]"
          >
            Edit
          </Button>
        </div>
      </header>
      <EngagementSummaryPanel engagement={engagement} />
      {scansSection?.(client, engagement)}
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
    </div>
  );
}
