import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Button } from "../../../components/Button";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Icon } from "../../../components/Icon";
import { Spinner } from "../../../components/Spinner";
import { errorText } from "../../../lib/commands";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { useSettings } from "../../settings/api/settings";
import { rememberScansViewMode, useScans } from "../api/scans";
import { LayoutToggle, type Layout } from "./LayoutToggle";
import { NessusImportDialog } from "./NessusImportDialog";
import { ScanCard } from "./ScanCard";
import { ScanRow } from "./ScanRow";
import type { AddFromLibraryDialogComponent } from "./useScanActions";

// The layout chosen on this visit wins; else the stored one, where only "list" means list.
export function effectiveLayout(chosen: Layout | null, stored: string | undefined): Layout {
  return chosen ?? (stored === "list" ? "list" : "card");
}

function openScan(client: Client, engagement: Engagement, scan: Scan) {
  navigationStore.getState().openScan("findings", client, engagement, scan);
}

// The scans block of the engagement page. `onViewComparison`, when given, is offered once the
// engagement has two scans to compare; `AddFromLibraryDialog`, when given, is offered on each scan.
export function ScansSection({
  client,
  engagement,
  onViewComparison,
  AddFromLibraryDialog,
}: {
  client: Client;
  engagement: Engagement;
  onViewComparison?: () => void;
  AddFromLibraryDialog?: AddFromLibraryDialogComponent;
}) {
  const scans = useScans(engagement.id, "engagement scans");
  const settings = useSettings();
  const queryClient = useQueryClient();
  const [chosenLayout, setChosenLayout] = useState<Layout | null>(null);
  const [importing, setImporting] = useState(false);
  const layout = effectiveLayout(chosenLayout, settings.data?.scansViewMode);
  const list = scans.data ?? [];

  const choose = (next: Layout) => {
    setChosenLayout(next);
    rememberScansViewMode(queryClient, next);
  };
  return (
    <section className="bg-surface border border-line rounded-card p-4.5">
      <div className="flex items-center justify-between gap-3 mb-3.5">
        <h2 className="m-0 text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
          Scans
        </h2>
        <div className="flex items-center gap-2">
          <LayoutToggle layout={layout} onChoose={choose} />
          {onViewComparison && list.length >= 2 && (
            <Button
              variant="outline"
              onClick={onViewComparison}
              className="inline-flex items-center gap-1.5 py-1.5 px-3 rounded-control text-body"
            >
              <Icon name="trend" size={14} />
              View Comparison
            </Button>
          )}
          <Button
            onClick={() => setImporting(true)}
            className="py-1.5 px-3 rounded-control text-body font-semibold"
          >
            + Import Nessus File
          </Button>
        </div>
      </div>
      {scans.error ? (
        <ErrorBanner message={`Failed to load scans: ${errorText(scans.error)}`} />
      ) : scans.isPending ? (
        <div className="flex items-center justify-center gap-2.5 py-8 text-fg-secondary">
          <Spinner />
          Loading scans...
        </div>
      ) : (
        <>
          {list.length === 0 && (
            <EmptyState
              icon="📁"
              title="No scans imported"
              subtitle="Import a Nessus .nessus file to begin reviewing findings"
              action={{ label: "Import Nessus File", onClick: () => setImporting(true) }}
            />
          )}
          {layout === "card" ? (
            <div className="grid grid-cols-[repeat(auto-fill,minmax(300px,1fr))] gap-3">
              {list.map((scan) => (
                <ScanCard
                  key={scan.id}
                  scan={scan}
                  engagementId={engagement.id}
                  onClick={() => openScan(client, engagement, scan)}
                  AddFromLibraryDialog={AddFromLibraryDialog}
                />
              ))}
            </div>
          ) : (
            list.length > 0 && (
              <div className="border border-line rounded-card bg-page">
                {list.map((scan, index) => (
                  <ScanRow
                    key={scan.id}
                    scan={scan}
                    engagementId={engagement.id}
                    isLast={index === list.length - 1}
                    onClick={() => openScan(client, engagement, scan)}
                    AddFromLibraryDialog={AddFromLibraryDialog}
                  />
                ))}
              </div>
            )
          )}
        </>
      )}
      {importing && (
        <NessusImportDialog engagementId={engagement.id} onClose={() => setImporting(false)} />
      )}
    </section>
  );
}
