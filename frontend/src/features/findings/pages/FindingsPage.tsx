import { Breadcrumb } from "../../../components/Breadcrumb";
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { Button } from "../../../components/Button";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { DeletedScope } from "../../../components/DeletedScope";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { IconButton } from "../../../components/IconButton";
import { SavedToNotice } from "../../../components/NoticeBox";
import { SkeletonRow } from "../../../components/Skeleton";
import { useScopedState } from "../../../components/useScopedState";
import { Input, inputClasses } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { Client, Engagement, FindingSummary, Scan } from "../../../lib/records";
import {
  navigationStore,
  useAreaSelection,
  useCurrentPage,
  useNavigationStore,
  type AreaSelection,
} from "../../../stores/navigationStore";
import { useStoredScope } from "../../scans/api/scans";
import { exportFindingsCsv } from "../api/findingsCsv";
import { useBulkUpdateFindings, useFindings, type BulkAction } from "../api/findings";
import { FindingRow, findingColumns, findingRowHeight } from "../components/FindingRow";
import { BulkBar, SeverityChips, SeverityStrip, StatusTabs } from "../components/FindingsToolbar";
import {
  countFindings,
  type FindingCounts,
  filterFindings,
  headerCheckState,
  plural,
  toggleAll,
} from "../components/findingRules";
import { VirtualRows } from "../../../components/VirtualRows";

// The library area's dialog that adds entries to a scan; the frame hands it in.
export type AddFromLibraryDialogComponent = ComponentType<{
  scanId: string;
  engagementId: string;
  onClose: () => void;
}>;

const flashTime = 2000;
const noSelection: AreaSelection = { client: null, engagement: null, scan: null };
const nav = () => navigationStore.getState();
const pickScan = () => nav().setShowFindingsScanSelector(true);

// Change Scan asks for another scan over a page of none, which cancelling the picker leaves on screen;
// the scan shown stays in the entry left behind, for Back, and a pick takes the place of the page of
// none.
function changeScan() {
  nav().navigateTo(
    { page: "findings" },
    { findingsClient: null, findingsEngagement: null, findingsScan: null },
    { choosingScan: true },
  );
  pickScan();
}

function HeaderCheckbox({ state, onClick }: { state: string; onClick: () => void }) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = state === "mixed";
  }, [state]);
  return (
    <Input
      ref={box}
      type="checkbox"
      aria-label="Select all shown findings"
      checked={state === "checked"}
      onChange={onClick}
    />
  );
}

// Where the findings belong: the client, and the scan under its engagement.
function FindingsBreadcrumb({
  client,
  engagement,
  scan,
}: {
  client: Client;
  engagement: Engagement;
  scan: Scan;
}) {
  return (
    <Breadcrumb
      items={[
        { label: "Clients", onClick: () => nav().navigateTo({ page: "home" }) },
        {
          label: client.name,
          onClick: () =>
            nav().navigateTo({ page: "client", clientId: client.id }, { currentClient: client }),
        },
        {
          label: scan.name,
          onClick: () =>
            nav().navigateTo({
              page: "engagement",
              clientId: client.id,
              engagementId: engagement.id,
            }),
        },
        { label: "Findings" },
      ]}
    />
  );
}

const headerButton = "py-1.75 px-3.5 rounded-control text-control whitespace-nowrap";

// The counts of the scan's findings and the screen's actions.
function FindingsHeader({
  shownCount,
  total,
  counts,
  onExport,
  onAddFromLibrary,
  onChangeScan,
  onGenerateReport,
}: {
  shownCount: number;
  total: number;
  counts: FindingCounts;
  onExport: () => void;
  onAddFromLibrary: () => void;
  onChangeScan: () => void;
  onGenerateReport: () => void;
}) {
  return (
    <header className="flex items-end justify-between gap-4 flex-wrap">
      <div>
        <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">
          Findings
        </div>
        <h1 className="m-0 mt-0.5 text-title font-bold">Findings</h1>
        <div className="text-body text-fg-secondary" data-testid="findings-shown-count">
          {shownCount} of {total}
        </div>
      </div>
      <div className="flex items-center gap-2 flex-wrap">
        <span className="text-body text-success">✓ {counts.reviewed} reviewed</span>
        <span className="text-body text-fg-secondary mr-2">{counts.dismissed} dismissed</span>
        <Button
          variant="outline"
          className={headerButton}
          disabled={shownCount === 0}
          onClick={onExport}
        >
          Export CSV
        </Button>
        <Button variant="outline" className={headerButton} onClick={onAddFromLibrary}>
          + Add from Library
        </Button>
        <Button variant="outline" className={headerButton} onClick={onChangeScan}>
          Change Scan
        </Button>
        <Button className={headerButton} onClick={onGenerateReport}>
          Generate Report
        </Button>
      </div>
    </header>
  );
}

// The search over title, plugin id and CVE, kept in the navigation store.
function FindingsSearch({ search }: { search: string }) {
  return (
    <div className="relative">
      <Input
        type="search"
        aria-label="Search findings"
        value={search}
        placeholder="Search findings by title, plugin ID, or CVE..."
        onChange={(event) => nav().setFindingsSearchTerm(event.target.value)}
        className={cx(inputClasses, "pr-8")}
      />
      {search !== "" && (
        <IconButton
          label="Clear search"
          onClick={() => nav().setFindingsSearchTerm("")}
          className="absolute right-2 top-1/2 -translate-y-1/2 text-fg-secondary text-section"
        >
          ×
        </IconButton>
      )}
    </div>
  );
}

export function FindingsPage({
  AddFromLibraryDialog,
}: {
  AddFromLibraryDialog?: AddFromLibraryDialogComponent;
}) {
  // The page shows the scan its entry names; a selection of another scan is none of its own.
  const page = useCurrentPage();
  const picked = useAreaSelection("findings");
  const own = page.page !== "findings" || !page.scanId || page.scanId === picked.scan?.id;
  const { client, engagement, scan, gone } = useStoredScope(own ? picked : noSelection);
  const search = useNavigationStore((s) => s.findingsSearchTerm);
  const severityFilter = useNavigationStore((s) => s.findingsSeverityFilter);
  const statusFilter = useNavigationStore((s) => s.findingsStatusFilter);
  const ready = client !== null && engagement !== null && scan !== null && gone === null;
  const scanId = ready ? scan.id : null;
  const findings = useFindings(scanId);
  const bulk = useBulkUpdateFindings(scanId ?? "");

  // The selection and the flash message belong to the scan shown: any change of the scan drops
  // them, so that coming back to a scan never brings back a selection a bulk action would act on.
  const [selected, setSelected] = useScopedState<ReadonlySet<string>>(scanId, new Set());
  const [flashText, setFlashText] = useScopedState<string | null>(scanId, null);
  const [confirmingDismiss, setConfirmingDismiss] = useState(false);
  const [addingFromLibrary, setAddingFromLibrary] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [exportedTo, setExportedTo] = useState<string | null>(null);

  // A hand-over filter from the engagement dashboard applies once, on arrival.
  useEffect(() => {
    const page = nav().currentPage;
    if (page.page === "findings" && page.initialFilter)
      nav().setFindingsStatusFilter(page.initialFilter);
  }, []);

  useEffect(() => {
    if (!flashText) return;
    const timer = setTimeout(() => setFlashText(null), flashTime);
    return () => clearTimeout(timer);
  }, [flashText, setFlashText]);

  const rows = findings.data;
  const counts = useMemo(() => countFindings(rows ?? []), [rows]);
  const shown = useMemo(
    () =>
      filterFindings(rows ?? [], {
        severity: severityFilter,
        status: statusFilter,
        search,
      }),
    [rows, severityFilter, statusFilter, search],
  );
  const shownIds = useMemo(() => shown.map((row) => row.id), [shown]);

  const toggle = useCallback(
    (id: string) =>
      setSelected((current) => {
        const ids = new Set(current);
        if (!ids.delete(id)) ids.add(id);
        return ids;
      }),
    [setSelected],
  );

  const shownRef = useRef(shownIds);
  shownRef.current = shownIds;
  const open = useCallback(
    (findingId: string) => {
      nav().setFindingNavList(shownRef.current, "findings", scanId ?? "");
      nav().navigateTo({ page: "finding-detail", findingId });
    },
    [scanId],
  );
  const openTriage = useCallback(() => {
    const { findingsClient, findingsEngagement, findingsScan, openScan } = nav();
    if (findingsClient && findingsEngagement && findingsScan)
      openScan("triage", findingsClient, findingsEngagement, findingsScan);
  }, []);

  if (gone !== null)
    return (
      <div className="p-6">
        <DeletedScope gone={gone} onChooseScan={pickScan} />
      </div>
    );

  if (!ready)
    return (
      <div className="p-6">
        <EmptyState
          icon="📋"
          title="No scan selected"
          subtitle="Select a scan to view its findings, or import a Nessus scan from an engagement."
          action={{ label: "Select Scan", onClick: pickScan }}
        />
      </div>
    );

  const runBulk = (action: BulkAction, value?: string) => {
    const findingIds = [...selected];
    if (findingIds.length === 0) return;
    bulk.mutate(
      { findingIds, action, value: action === "change_severity" ? (value ?? null) : null },
      {
        onSuccess: () => {
          setSelected(new Set());
          setFlashText(`${plural(findingIds.length, "finding")} updated`);
        },
      },
    );
  };

  const generateReport = () => nav().openScan("report", client, engagement, scan);

  const exportShown = () => {
    setExportError(null);
    setExportedTo(null);
    exportFindingsCsv(scan.name, shown).then(setExportedTo, (error: unknown) =>
      setExportError(`Failed to export CSV: ${errorText(error)}`),
    );
  };

  const total = rows?.length ?? 0;

  return (
    <div className="flex flex-col h-full min-h-0">
      <div className="p-6 pb-3 flex flex-col gap-3 shrink-0">
        <FindingsBreadcrumb client={client} engagement={engagement} scan={scan} />
        <FindingsHeader
          shownCount={shown.length}
          total={total}
          counts={counts}
          onExport={exportShown}
          onAddFromLibrary={() => setAddingFromLibrary(true)}
          onChangeScan={changeScan}
          onGenerateReport={generateReport}
        />
        {exportError && (
          <ErrorBanner message={exportError} onDismiss={() => setExportError(null)} />
        )}
        {exportedTo && <SavedToNotice path={exportedTo} onDismiss={() => setExportedTo(null)} />}
        <FindingsSearch search={search} />
        <SeverityChips
          counts={counts}
          filter={severityFilter}
          onChange={(value) => nav().setFindingsSeverityFilter(value)}
        />
        <StatusTabs
          filter={statusFilter}
          onChange={(value) => nav().setFindingsStatusFilter(value)}
        />
        {rows && rows.length > 0 && <SeverityStrip counts={counts} total={rows.length} />}
        {(selected.size > 0 || flashText) && (
          <BulkBar
            count={selected.size}
            flash={flashText}
            busy={bulk.isPending}
            onAction={runBulk}
            onDismiss={() => setConfirmingDismiss(true)}
            onClear={() => setSelected(new Set())}
          />
        )}
      </div>
      <FindingsList
        query={findings}
        shown={shown}
        shownIds={shownIds}
        selected={selected}
        searching={search.trim() !== ""}
        onToggleAll={() => setSelected(toggleAll(shownIds, selected))}
        onToggle={toggle}
        onOpen={open}
        onTriage={openTriage}
      />
      {confirmingDismiss && (
        <ConfirmDialog
          title="Dismiss Findings"
          message={`Dismiss ${plural(selected.size, "selected finding")}? Dismissed findings are excluded from reports. You can undismiss them individually later.`}
          confirmLabel="Dismiss"
          onConfirm={() => {
            setConfirmingDismiss(false);
            runBulk("dismiss");
          }}
          onCancel={() => setConfirmingDismiss(false)}
        />
      )}
      {addingFromLibrary && AddFromLibraryDialog && (
        <AddFromLibraryDialog
          scanId={scan.id}
          engagementId={engagement.id}
          onClose={() => setAddingFromLibrary(false)}
        />
      )}
    </div>
  );
}

function FindingsList({
  query,
  shown,
  shownIds,
  selected,
  searching,
  onToggleAll,
  onToggle,
  onOpen,
  onTriage,
}: {
  query: { isPending: boolean; error: unknown; data: FindingSummary[] | undefined };
  shown: FindingSummary[];
  shownIds: string[];
  selected: ReadonlySet<string>;
  searching: boolean;
  onToggleAll: () => void;
  onToggle: (id: string) => void;
  onOpen: (id: string) => void;
  onTriage: () => void;
}) {
  const body = "flex-1 min-h-0 px-6 pb-6";
  if (query.error)
    return (
      <div className={body}>
        <ErrorBanner message={`Failed to load findings: ${errorText(query.error)}`} />
      </div>
    );
  if (query.isPending || !query.data)
    return (
      <div className={body}>
        <table className="w-full" aria-label="Loading findings">
          <tbody>
            {Array.from({ length: 8 }, (_, index) => (
              <SkeletonRow
                key={index}
                columns={[{ width: 16 }, { width: 64 }, { width: "70%" }, { width: 80 }]}
              />
            ))}
          </tbody>
        </table>
      </div>
    );
  if (shown.length === 0)
    return (
      <div className={body}>
        <EmptyState
          icon="🔍"
          title="No findings match"
          subtitle={
            searching
              ? "Try a different search term or clear your filters"
              : "Try adjusting your filters"
          }
        />
      </div>
    );
  return (
    <div className={cx(body, "flex flex-col")} role="table" aria-label="Findings">
      <div
        role="row"
        className={cx(
          findingColumns,
          "shrink-0 border-b border-line-strong py-2 text-detail font-semibold uppercase tracking-[0.05em] text-fg-muted",
        )}
      >
        <div className="px-3">
          <HeaderCheckbox state={headerCheckState(shownIds, selected)} onClick={onToggleAll} />
        </div>
        <div className="px-2">Severity</div>
        <div className="px-2">Finding</div>
        <div className="px-2">Triage</div>
        <div />
        <div />
      </div>
      <VirtualRows
        className="flex-1 min-h-0 overflow-y-auto"
        items={shown}
        rowHeight={findingRowHeight}
        render={(row) => (
          <FindingRow
            key={row.id}
            row={row}
            selected={selected.has(row.id)}
            onToggle={onToggle}
            onOpen={onOpen}
            onTriage={onTriage}
          />
        )}
      />
    </div>
  );
}
