import { useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { Button } from "../../../components/Button";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { SavedToNotice } from "../../../components/NoticeBox";
import { SkeletonBar } from "../../../components/Skeleton";
import { Input, inputClasses } from "../../../components/TextField";
import { useScopedState } from "../../../components/useScopedState";
import { VirtualRows } from "../../../components/VirtualRows";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { ClientContact, TriageFinding } from "../../../lib/records";
import { navigationStore, useNavigationStore } from "../../../stores/navigationStore";
import {
  saveBulkTriage,
  saveFindingTriage,
  useRefreshTriage,
  useShowStoredTriage,
  useTriageContacts,
  useTriageFindings,
  type TriageFields,
} from "../api/triage";
import {
  TriageRow,
  triageColumns,
  triageRowHeight,
  type TriageRowActions,
} from "../components/TriageRow";
import {
  AssigneeSelect,
  TriagePrioritySelect,
  TriageStatusSelect,
} from "../components/TriageSelects";
import {
  addAssigneeValue,
  allShownSelected,
  bulkChoiceMade,
  bulkFields,
  noBulkChoices,
  noChangeValue,
  rowFields,
  shownRows,
  tabCounts,
  toggleAllShown,
  triageStatusTabs,
} from "../components/triageRules";

// The findings area's dialog that creates a contact of the client to assign, handed in by the
// screen registry.
export type AddAssigneeDialogComponent = ComponentType<{
  clientId: string;
  onCreated: (contact: ClientContact) => void;
  onClose: () => void;
}>;

const captions = ["SEVERITY", "FINDING", "PLUGIN ID", "HOSTS", "STATUS", "PRIORITY", "ASSIGNEE"];

const openPicker = () => navigationStore.getState().setShowTriageScanSelector(true);

// Opens a finding in the detail screen, which steps through the rows shown now and comes back here.
function openFinding(row: TriageFinding, shown: TriageFinding[], scanId: string) {
  const nav = navigationStore.getState();
  nav.setFindingNavList(
    shown.map((r) => r.id),
    "triage",
    scanId,
  );
  nav.navigateTo({ page: "finding-detail", findingId: row.id });
}

// Stable empty lists, so that rows drawn from them are not drawn again for a new empty list.
const noRows: TriageFinding[] = [];
const noContacts: ClientContact[] = [];

export function TriagePage({
  onExportCsv,
  AddAssigneeDialog,
}: {
  // Resolves with the path once written, null when cancelled; a refused path or failed write
  // rejects with its reason.
  onExportCsv?: (
    scanName: string,
    rows: TriageFinding[],
    contacts: ClientContact[],
  ) => Promise<string | null>;
  AddAssigneeDialog?: AddAssigneeDialogComponent;
}) {
  const client = useNavigationStore((s) => s.triageClient);
  const engagement = useNavigationStore((s) => s.triageEngagement);
  const scan = useNavigationStore((s) => s.triageScan);
  const search = useNavigationStore((s) => s.triageSearchTerm);
  const tab = useNavigationStore((s) => s.triageStatusFilter);
  const scanId = scan?.id ?? null;
  const findings = useTriageFindings(scanId);
  const contacts = useTriageContacts(client?.id ?? null);
  const [exportError, setExportError] = useState<string | null>(null);
  const [exportedTo, setExportedTo] = useState<string | null>(null);
  const refresh = useRefreshTriage(scanId);
  const showStored = useShowStoredTriage(scanId);
  // The selection belongs to the scan shown; choosing another scan starts without one.
  const [selected, setSelected] = useScopedState<ReadonlySet<string>>(scanId, new Set());
  const [bulk, setBulk] = useState(noBulkChoices);
  // Whose assignee the Add Assignee dialog sets: one finding's, or the bulk choice.
  const [assigneeFor, setAssigneeFor] = useState<TriageFinding | "bulk" | null>(null);

  // The finding detail works on the triage scan, its engagement and its client.
  useEffect(() => {
    if (!scan || !client) return;
    const nav = navigationStore.getState();
    nav.setFindingsScan(scan);
    nav.setFindingsClient(client);
    if (engagement) nav.setFindingsEngagement(engagement);
  }, [scan, client, engagement]);

  // A failed load reads as no rows.
  const rows = findings.data ?? noRows;
  const shown = useMemo(() => shownRows(rows, tab, search), [rows, tab, search]);
  const counts = useMemo(() => tabCounts(rows), [rows]);
  const contactList = contacts.data ?? noContacts;
  const canAddAssignee = client !== null && AddAssigneeDialog !== undefined;

  // One finding's change; the select keeps the stored value until the save has stored the new one.
  const saveRow = (row: TriageFinding, change: Partial<TriageFields>) => {
    const fields = rowFields(row, change);
    return saveFindingTriage(row.id, fields).then(
      () => {
        showStored(new Map([[row.id, fields]]));
        return refresh();
      },
      () => undefined,
    );
  };

  // The rows' actions read what they need from here, so that they stay the same functions for the
  // life of the page and a row is drawn again only when its own values change.
  const latest = useRef({ shown, scanId, saveRow, canAddAssignee });
  latest.current = { shown, scanId, saveRow, canAddAssignee };
  const rowActions = useMemo<TriageRowActions>(
    () => ({
      toggle: (id) =>
        setSelected((before) => {
          const next = new Set(before);
          if (!next.delete(id)) next.add(id);
          return next;
        }),
      open: (row) => openFinding(row, latest.current.shown, latest.current.scanId ?? ""),
      save: (row, change) => void latest.current.saveRow(row, change),
      chooseAssignee: (row, value) => {
        if (value === addAssigneeValue) {
          if (latest.current.canAddAssignee) setAssigneeFor(row);
          return;
        }
        void latest.current.saveRow(row, { assigneeId: value === "" ? null : value });
      },
    }),
    [setSelected],
  );

  // A bulk select's value, and its choice: "No change" is kept as null.
  const bulkValue = (choice: string | null) => choice ?? noChangeValue;
  const bulkChoice = (value: string) => (value === noChangeValue ? null : value);

  const chooseBulkAssignee = (value: string) => {
    if (value === addAssigneeValue) {
      if (canAddAssignee) setAssigneeFor("bulk");
      return;
    }
    setBulk((before) => ({ ...before, assignee: bulkChoice(value) }));
  };

  // One call for the selected rows among those loaded; each keeps its own values for what the bar
  // leaves unchanged, so a bulk change never clears what the user did not ask it to. Once stored,
  // the rows show that at once; they are fetched again once it is done, whether it succeeded or not.
  const applyBulk = () => {
    const stored = new Map(
      rows.filter((row) => selected.has(row.id)).map((row) => [row.id, bulkFields(row, bulk)]),
    );
    void saveBulkTriage([...stored.keys()], bulk)
      .then(() => showStored(stored))
      .catch(() => undefined)
      .finally(() => {
        setSelected(new Set());
        void refresh();
      });
  };

  const created = (contact: ClientContact) => {
    const target = assigneeFor;
    setAssigneeFor(null);
    if (target === "bulk") setBulk((before) => ({ ...before, assignee: contact.id }));
    else if (target) void saveRow(target, { assigneeId: contact.id });
  };

  const clearFilters = () => {
    const nav = navigationStore.getState();
    nav.setTriageSearchTerm("");
    nav.setTriageStatusFilter("all");
  };

  return (
    <div className="p-7 flex flex-col gap-4 h-full min-h-0">
      <div className="flex items-end justify-between gap-3">
        <div className="min-w-0">
          <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
            Triage
          </div>
          <h1 className="text-title font-bold m-0 mt-0.5">Triage</h1>
          <div className="text-control text-fg-secondary mt-0.5 truncate">
            {scan
              ? [client?.name, engagement?.name, scan.name].filter(Boolean).join(" · ")
              : "No scan selected"}
          </div>
        </div>
        <div className="flex items-center gap-2">
          {scan && onExportCsv && shown.length > 0 && (
            <Button
              variant="outline"
              onClick={() => {
                setExportError(null);
                setExportedTo(null);
                onExportCsv(scan.name, shown, contactList).then(setExportedTo, (error: unknown) =>
                  setExportError(`Failed to export CSV: ${errorText(error)}`),
                );
              }}
              className="py-1.75 px-3.5 rounded-control text-control"
            >
              Export CSV
            </Button>
          )}
          <Button
            variant={scan ? "outline" : "primary"}
            onClick={openPicker}
            className="py-1.75 px-3.5 rounded-control text-control font-semibold"
          >
            {scan ? "Change Scan" : "Select Scan"}
          </Button>
        </div>
      </div>
      {exportError && <ErrorBanner message={exportError} onDismiss={() => setExportError(null)} />}
      {exportedTo && <SavedToNotice path={exportedTo} onDismiss={() => setExportedTo(null)} />}
      {!scan ? (
        <EmptyState
          icon="✓"
          title="Select a scan to start triaging"
          subtitle="Use the selector to choose a scan and begin triage"
          action={{ label: "Select Scan", onClick: openPicker }}
        />
      ) : findings.isPending ? (
        <div data-testid="triage-loading" className="flex flex-col gap-3">
          {Array.from({ length: 8 }, (_, index) => (
            <SkeletonBar key={index} height={28} />
          ))}
        </div>
      ) : (
        <>
          <Input
            type="search"
            aria-label="Search findings"
            value={search}
            placeholder="Search findings..."
            onChange={(event) => navigationStore.getState().setTriageSearchTerm(event.target.value)}
            className={cx(inputClasses, "max-w-100")}
          />
          <div role="tablist" className="flex gap-1 border-b border-line">
            {triageStatusTabs.map((t) => (
              <Button
                variant="bare"
                key={t.key}
                role="tab"
                aria-selected={tab === t.key}
                onClick={() => navigationStore.getState().setTriageStatusFilter(t.key)}
                className={cx(
                  "bg-transparent border-0 border-b-2 py-2 px-3 text-body cursor-pointer",
                  tab === t.key
                    ? "border-accent text-fg font-semibold"
                    : "border-transparent text-fg-secondary hover:text-fg",
                )}
              >
                {`${t.label} (${counts[t.key]})`}
              </Button>
            ))}
          </div>
          {selected.size > 0 && (
            <div
              data-testid="bulk-bar"
              className="flex flex-wrap items-center gap-2.5 bg-elevated border border-line rounded-card py-2 px-3"
            >
              <span className="text-body font-semibold">{`${selected.size} selected`}</span>
              <span className="w-40">
                <TriageStatusSelect
                  label="Bulk status"
                  noChange
                  value={bulkValue(bulk.status)}
                  onChange={(value) =>
                    setBulk((before) => ({ ...before, status: bulkChoice(value) }))
                  }
                />
              </span>
              <span className="w-32">
                <TriagePrioritySelect
                  label="Bulk priority"
                  noChange
                  value={bulkValue(bulk.priority)}
                  onChange={(value) =>
                    setBulk((before) => ({ ...before, priority: bulkChoice(value) }))
                  }
                />
              </span>
              <span className="w-40">
                <AssigneeSelect
                  label="Bulk assignee"
                  noChange
                  value={bulkValue(bulk.assignee)}
                  onChange={chooseBulkAssignee}
                  contacts={contactList}
                />
              </span>
              <Button
                onClick={applyBulk}
                disabled={!bulkChoiceMade(bulk)}
                className="py-1 px-3 rounded-control text-body font-semibold"
              >
                Apply
              </Button>
              <Button
                variant="outline"
                onClick={() => setSelected(new Set())}
                className="py-1 px-3 rounded-control text-body"
              >
                Clear
              </Button>
            </div>
          )}
          {shown.length === 0 ? (
            <EmptyState
              icon="🔍"
              title="No findings match"
              subtitle={
                search !== ""
                  ? "Try a different search term or clear your filters."
                  : "Try adjusting or clearing your filters to see results."
              }
              action={{ label: "Clear Filters", onClick: clearFilters }}
            />
          ) : (
            <div className="min-h-0 flex flex-col bg-surface border border-line rounded-card overflow-hidden text-body">
              <VirtualRows
                className="min-h-0 overflow-y-auto"
                header={
                  <div
                    className={cx(
                      triageColumns,
                      "items-center py-2 px-3 bg-surface border-b border-line text-caption font-bold tracking-[0.06em] text-fg-muted",
                    )}
                  >
                    <Input
                      type="checkbox"
                      aria-label="Select all shown"
                      checked={allShownSelected(shown, selected)}
                      onChange={() => setSelected(toggleAllShown(shown, selected))}
                    />
                    {captions.map((caption) => (
                      <span key={caption}>{caption}</span>
                    ))}
                  </div>
                }
                items={shown}
                rowHeight={triageRowHeight}
                render={(row, index) => (
                  <TriageRow
                    key={row.id}
                    row={row}
                    selected={selected.has(row.id)}
                    last={index === shown.length - 1}
                    contacts={contactList}
                    contactsLoading={contacts.isPending && client !== null}
                    actions={rowActions}
                  />
                )}
              />
            </div>
          )}
        </>
      )}
      {assigneeFor && client && AddAssigneeDialog && (
        <AddAssigneeDialog
          clientId={client.id}
          onCreated={created}
          onClose={() => setAssigneeFor(null)}
        />
      )}
    </div>
  );
}
