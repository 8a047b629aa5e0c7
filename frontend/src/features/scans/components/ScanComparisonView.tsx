import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { Icon } from "../../../components/Icon";
import { IconButton } from "../../../components/IconButton";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { severityTextColors } from "../../../components/statusStyles";
import { cx } from "../../../lib/classNames";
import { hostsText } from "../../../lib/engagementFigures";
import type { ScanComparison, ScanComparisonItem } from "../../../lib/records";
import { openReportPreview } from "../../reports/api/preview";
import { useSettings } from "../../settings/api/settings";
import { rememberComparisonViewMode, useScanComparison } from "../api/scans";
import { LayoutToggle, type Layout } from "./LayoutToggle";

// The comparison document: the comparison, the engagement's and the client's names, the firm's name
// and logo and the client's logo.
export type ComparisonComposer = (
  comparison: ScanComparison,
  engagementName: string,
  clientName: string,
  firmName: string | null,
  firmLogo: string | null,
  clientLogo: string | null,
) => string;

type TabKey = "new" | "persistent" | "remediated";

const tabs: { key: TabKey; label: string; accent: string; badge: string; empty: string }[] = [
  {
    key: "new",
    label: "New Findings",
    accent: "var(--color-accent)",
    badge: "color-mix(in srgb, var(--color-blue-500) 15%, transparent)",
    empty: "No new findings in the latest scan.",
  },
  {
    key: "persistent",
    label: "Persistent Findings",
    accent: "var(--color-amber-500)",
    badge: "color-mix(in srgb, var(--color-amber-500) 15%, transparent)",
    empty: "No findings appear in both scans.",
  },
  {
    key: "remediated",
    label: "Remediated Findings",
    accent: "var(--color-green-500)",
    badge: "color-mix(in srgb, var(--color-green-500) 15%, transparent)",
    empty: "No findings were remediated between scans.",
  },
];

const pageSize = 100;

// Only "card" stored gives cards; lines are this view's default.
export function comparisonLayout(chosen: Layout | null, stored: string | undefined): Layout {
  return chosen ?? (stored === "card" ? "card" : "list");
}

function Badge({ severity }: { severity: number }) {
  return <SeverityBadge severity={severity} textColor={severityTextColors[String(severity)]} />;
}

function ItemLine({
  item,
  accent,
  onOpen,
}: {
  item: ScanComparisonItem;
  accent: string;
  onOpen: () => void;
}) {
  return (
    <Button
      variant="bare"
      data-testid="comparison-item"
      onClick={onOpen}
      style={{ borderLeftColor: accent }}
      className="w-full flex items-center gap-3 text-left bg-page border border-line border-l-3 rounded-control py-2 px-3 text-fg cursor-pointer hover:bg-elevated"
    >
      <Badge severity={item.severity} />
      <span className="flex-1 min-w-0 truncate text-body font-medium">
        {item.title ?? "Untitled"}
      </span>
      <span className="shrink-0 font-mono text-detail text-fg-muted">{item.pluginId}</span>
      <span className="shrink-0 w-16 text-right text-detail text-fg-secondary">
        {hostsText(item.hostCount)}
      </span>
    </Button>
  );
}

function ItemCard({
  item,
  accent,
  onOpen,
}: {
  item: ScanComparisonItem;
  accent: string;
  onOpen: () => void;
}) {
  return (
    <Button
      variant="bare"
      data-testid="comparison-item"
      onClick={onOpen}
      style={{ borderTopColor: accent }}
      className="flex flex-col gap-1.5 text-left bg-page border border-line border-t-3 rounded-card p-3 text-fg cursor-pointer hover:bg-elevated"
    >
      <span className="flex items-center justify-between gap-2">
        <Badge severity={item.severity} />
        <span className="font-['IBM_Plex_Mono',monospace] text-caption text-fg-muted">
          {item.pluginId}
        </span>
      </span>
      <span className="text-body font-bold line-clamp-2">{item.title ?? "Untitled"}</span>
      <span className="text-detail text-fg-secondary">{hostsText(item.hostCount)} affected</span>
    </Button>
  );
}

// What changed between the engagement's two newest scans, by tab; every entry opens its finding, and
// the whole comparison can be exported as a document into the report preview.
export function ScanComparisonView({
  engagementId,
  engagementName,
  clientName,
  firmName,
  firmLogo,
  clientLogo,
  onClose,
  onOpenPreview,
  onNavigateToFinding,
  composeReport,
}: {
  engagementId: string;
  engagementName: string;
  clientName: string;
  firmName: string | null;
  firmLogo: string | null;
  clientLogo: string | null;
  onClose: () => void;
  onOpenPreview: (document: string, title: string) => void;
  onNavigateToFinding: (findingId: string, scanId: string, findingIds: string[]) => void;
  composeReport: ComparisonComposer;
}) {
  const comparison = useScanComparison(engagementId);
  const settings = useSettings();
  const queryClient = useQueryClient();
  const [active, setActive] = useState<TabKey>("new");
  const [shown, setShown] = useState(pageSize);
  const [chosenLayout, setChosenLayout] = useState<Layout | null>(null);
  const [exporting, setExporting] = useState(false);
  const layout = comparisonLayout(chosenLayout, settings.data?.comparisonViewMode);
  const data = comparison.data;
  const tab = tabs.find((t) => t.key === active)!;
  const items = data?.[active] ?? [];

  const choose = (next: Layout) => {
    setChosenLayout(next);
    rememberComparisonViewMode(queryClient, next);
  };

  const exportPdf = async () => {
    if (!data) return;
    setExporting(true);
    try {
      const html = composeReport(data, engagementName, clientName, firmName, firmLogo, clientLogo);
      await openReportPreview(html);
      onOpenPreview(html, `Scan Comparison — ${engagementName}`);
    } catch (failure) {
      console.error("Failed to export comparison:", failure);
    } finally {
      setExporting(false);
    }
  };

  const open = (item: ScanComparisonItem) =>
    onNavigateToFinding(
      item.findingId,
      item.scanId,
      items.map((i) => i.findingId),
    );

  const Item = layout === "card" ? ItemCard : ItemLine;

  let body;
  if (comparison.isPending)
    body = (
      <div className="py-10 text-center">
        <div className="text-control text-fg-secondary">Loading comparison...</div>
        <div className="mt-1 text-detail text-fg-muted">
          This may take a while for larger scans.
        </div>
      </div>
    );
  else if (comparison.isError)
    body = (
      <div className="py-10 text-center text-control text-danger-fg">
        Failed to load comparison.
      </div>
    );
  else if (items.length === 0)
    body = <div className="py-10 text-center text-control text-fg-muted">{tab.empty}</div>;
  else
    body = (
      <>
        <div className={layout === "card" ? "grid grid-cols-2 gap-2.5" : "flex flex-col gap-1.5"}>
          {items.slice(0, shown).map((item) => (
            <Item key={item.findingId} item={item} accent={tab.accent} onOpen={() => open(item)} />
          ))}
        </div>
        {items.length > shown && (
          <Button
            variant="bare"
            onClick={() => setShown((n) => n + pageSize)}
            className="mt-3 w-full py-2 bg-transparent border border-line rounded-control text-body text-fg-secondary cursor-pointer hover:text-fg hover:border-line-strong"
          >
            Show More ({items.length - shown} remaining)
          </Button>
        )}
      </>
    );

  return (
    <DialogFrame
      onDismiss={onClose}
      onEscape={onClose}
      role="dialog"
      aria-label="Scan Comparison"
      className="w-180 max-w-[calc(100vw-32px)] max-h-[80vh] flex flex-col bg-surface border border-line rounded-dialog shadow-panel"
    >
      <div className="shrink-0 px-5 pt-4 border-b border-line">
        <div className="flex items-center justify-between gap-3">
          <h2 className="m-0 text-section font-bold">Scan Comparison</h2>
          <div className="flex items-center gap-2">
            <LayoutToggle layout={layout} onChoose={choose} />
            {data && (
              <Button
                variant="bare"
                onClick={() => void exportPdf()}
                disabled={exporting}
                title={`Export a PDF comparing "${data.prevScanName}" (previous) against "${data.newScanName}" (latest)`}
                className="inline-flex items-center gap-1.5 py-1.5 px-3 bg-transparent border border-line rounded-control text-body text-fg cursor-pointer hover:border-accent disabled:opacity-60 disabled:cursor-not-allowed"
              >
                <Icon name="document" size={14} />
                {exporting ? "Exporting…" : "Export PDF"}
              </Button>
            )}
            <IconButton
              label="Close"
              onClick={onClose}
              className="text-section text-fg-secondary hover:text-fg px-1.5"
            >
              ✕
            </IconButton>
          </div>
        </div>
        {data && (
          <p className="m-0 mt-1.5 text-body text-fg-secondary">
            Comparing <strong className="text-fg">{data.newScanName}</strong> against{" "}
            <strong className="text-fg">{data.prevScanName}</strong>
          </p>
        )}
        <div role="tablist" className="flex mt-3">
          {tabs.map((t) => {
            const selected = t.key === active;
            return (
              <Button
                variant="bare"
                key={t.key}
                role="tab"
                aria-selected={selected}
                onClick={() => {
                  setActive(t.key);
                  setShown(pageSize);
                }}
                style={selected ? { color: t.accent, borderBottomColor: t.accent } : undefined}
                className={cx(
                  "flex-1 flex items-center justify-center gap-2 py-2.5 bg-transparent border-0 border-b-2 text-body font-semibold cursor-pointer",
                  selected ? "" : "border-transparent text-fg-muted hover:text-fg-secondary",
                )}
              >
                {t.label}
                <span
                  data-testid={`tab-count-${t.key}`}
                  style={selected ? { color: t.accent, background: t.badge } : undefined}
                  className={cx(
                    "rounded-chip py-0.5 px-1.5 text-caption",
                    !selected && "bg-elevated",
                  )}
                >
                  {data?.[t.key].length ?? 0}
                </span>
              </Button>
            );
          })}
        </div>
      </div>
      <div className="flex-1 min-h-0 overflow-y-auto p-5">{body}</div>
    </DialogFrame>
  );
}
