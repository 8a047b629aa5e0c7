import { useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { DeletedScope } from "../../../components/DeletedScope";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { SkeletonRow } from "../../../components/Skeleton";
import { useScopedState } from "../../../components/useScopedState";
import { failureMessage } from "../../../lib/commands";
import { frontendLog } from "../../../lib/log";
import type { ClientContact, TriageFinding } from "../../../lib/records";
import {
  navigationStore,
  useAreaSelection,
  useNavigationStore,
} from "../../../stores/navigationStore";
import { useClientContacts } from "../../clients/api/clients";
import { useStoredScope } from "../../scans/api/scans";
import {
  saveBulkTriage,
  saveFindingTriage,
  useRefreshTriage,
  useShowStoredTriage,
  useTriageFindings,
  type TriageFields,
} from "../api/triage";
import type { TriageRowActions } from "../components/TriageRow";
import { TriageBulkBar } from "../components/TriageBulkBar";
import { TriageFilters } from "../components/TriageFilters";
import { TriageHeader, type TriageCsvExport } from "../components/TriageHeader";
import { TriageTable } from "../components/TriageTable";
import {
  addAssigneeValue,
  bulkFields,
  noBulkChoices,
  rowFields,
  rowTitle,
  shownRows,
  tabCounts,
} from "../components/triageRules";

// The findings area's dialog that creates a contact of the client to assign, handed in by the
// screen registry.
export type AddAssigneeDialogComponent = ComponentType<{
  clientId: string;
  onCreated: (contact: ClientContact) => void;
  onClose: () => void;
}>;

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

// Eight skeleton rows in the table's place while the scan's findings load.
function LoadingRows() {
  return (
    <table className="w-full" aria-label="Loading findings">
      <tbody>
        {Array.from({ length: 8 }, (_, index) => (
          <SkeletonRow
            key={index}
            columns={[
              { width: 16 },
              { width: 64 },
              { width: "50%" },
              { width: 110 },
              { width: 90 },
            ]}
          />
        ))}
      </tbody>
    </table>
  );
}

// Stable empty lists, so that rows drawn from them are not drawn again for a new empty list.
const noRows: TriageFinding[] = [];
// Why the rows cannot be shown: their read failed, or the client's contacts' read, without which the
// rows would read as unassigned and their export would leave out the assignees' names.
function loadFailureOf(findings: Error | null, contacts: Error | null): string | null {
  if (findings) return `Failed to load findings: ${failureMessage(findings)}`;
  if (contacts) return `Failed to load contacts: ${failureMessage(contacts)}`;
  return null;
}

const noContacts: ClientContact[] = [];

// The triage scan and its client as they are stored now, and none of them when either was deleted
// since the pick. The finding detail works on the same scan, engagement and client.
function useTriageScope() {
  const stored = useStoredScope(useAreaSelection("triage"));
  const { gone } = stored;
  const client = gone === null ? stored.client : null;
  const engagement = gone === null ? stored.engagement : null;
  const scan = gone === null ? stored.scan : null;
  useEffect(() => {
    if (!scan || !client) return;
    const nav = navigationStore.getState();
    nav.setFindingsScan(scan);
    nav.setFindingsClient(client);
    if (engagement) nav.setFindingsEngagement(engagement);
  }, [scan, client, engagement]);
  return { gone, client, engagement, scan };
}

export function TriagePage({
  onExportCsv,
  AddAssigneeDialog,
}: {
  onExportCsv?: TriageCsvExport;
  AddAssigneeDialog?: AddAssigneeDialogComponent;
}) {
  const { gone, client, engagement, scan } = useTriageScope();
  const search = useNavigationStore((s) => s.triageSearchTerm);
  const tab = useNavigationStore((s) => s.triageStatusFilter);
  const scanId = scan?.id ?? null;
  const findings = useTriageFindings(scanId);
  const contacts = useClientContacts(client?.id ?? null);
  const refresh = useRefreshTriage(scanId);
  const showStored = useShowStoredTriage(scanId);
  // The selection belongs to the scan shown; choosing another scan starts without one.
  const [selected, setSelected] = useScopedState<ReadonlySet<string>>(scanId, new Set());
  // Why the last change was not stored: a select that snaps back, or a bulk change that clears the
  // selection as a stored one does, would otherwise look done.
  const [saveError, setSaveError] = useScopedState<string | null>(scanId, null);
  const failed = (what: string, failure: unknown) => {
    const text = `Failed to update ${what}: ${failureMessage(failure)}`;
    frontendLog.error(text);
    setSaveError(text);
  };
  const [bulk, setBulk] = useState(noBulkChoices);
  // Whose assignee the Add Assignee dialog sets: one finding's, or the bulk choice.
  const [assigneeFor, setAssigneeFor] = useState<TriageFinding | "bulk" | null>(null);

  // A failed load has no rows to show, count, export or act on: its reason takes the table's place.
  const loadFailure = loadFailureOf(findings.error, contacts.error);
  const rows = loadFailure !== null ? noRows : (findings.data ?? noRows);
  const shown = useMemo(() => shownRows(rows, tab, search), [rows, tab, search]);
  const counts = useMemo(() => tabCounts(rows), [rows]);
  const contactList = contacts.data ?? noContacts;
  const canAddAssignee = client !== null && AddAssigneeDialog !== undefined;

  // One finding's change; the select keeps the stored value until the save has stored the new one.
  const saveRow = (row: TriageFinding, change: Partial<TriageFields>) => {
    const fields = rowFields(row, change);
    setSaveError(null);
    return saveFindingTriage(row.id, fields).then(
      () => {
        showStored(new Map([[row.id, fields]]));
        return refresh();
      },
      (failure: unknown) => failed(`"${rowTitle(row)}"`, failure),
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

  // One call for the selected rows among those loaded; each keeps its own values for what the bar
  // leaves unchanged, so a bulk change never clears what the user did not ask it to. Once stored,
  // the rows show that at once; they are fetched again once it is done, whether it succeeded or not.
  const applyBulk = () => {
    const stored = new Map(
      rows.filter((row) => selected.has(row.id)).map((row) => [row.id, bulkFields(row, bulk)]),
    );
    setSaveError(null);
    void saveBulkTriage([...stored.keys()], bulk)
      .then(() => showStored(stored))
      .catch((failure: unknown) =>
        failed(
          stored.size === 1 ? "the selected finding" : `${stored.size} selected findings`,
          failure,
        ),
      )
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

  const saveBanner = saveError && (
    <ErrorBanner message={saveError} onDismiss={() => setSaveError(null)} />
  );

  return (
    <div className="p-7 flex flex-col gap-4 h-full min-h-0">
      <TriageHeader
        client={client}
        engagement={engagement}
        scan={scan}
        deleted={gone !== null}
        shown={shown}
        contacts={contactList}
        onExportCsv={onExportCsv}
        onPickScan={openPicker}
      />
      {gone !== null ? (
        <DeletedScope gone={gone} onChooseScan={openPicker} />
      ) : !scan ? (
        <EmptyState
          icon="✓"
          title="Select a scan to start triaging"
          subtitle="Use the selector to choose a scan and begin triage"
          action={{ label: "Select Scan", onClick: openPicker }}
        />
      ) : loadFailure !== null ? (
        <>
          {saveBanner}
          <ErrorBanner message={loadFailure} />
        </>
      ) : findings.isPending ? (
        <LoadingRows />
      ) : (
        <>
          <TriageFilters search={search} tab={tab} counts={counts} />
          {saveBanner}
          {selected.size > 0 && (
            <TriageBulkBar
              count={selected.size}
              bulk={bulk}
              setBulk={setBulk}
              contacts={contactList}
              onAddAssignee={() => {
                if (canAddAssignee) setAssigneeFor("bulk");
              }}
              onApply={applyBulk}
              onClear={() => setSelected(new Set())}
            />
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
            <TriageTable
              shown={shown}
              selected={selected}
              onSelect={setSelected}
              contacts={contactList}
              contactsLoading={contacts.isPending && client !== null}
              actions={rowActions}
            />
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
