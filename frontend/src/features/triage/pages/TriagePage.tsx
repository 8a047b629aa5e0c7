import { useEffect, useState, type ComponentType, type KeyboardEvent } from "react";
import { Button } from "../../../components/Button";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { SavedToNotice } from "../../../components/NoticeBox";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { SkeletonBar } from "../../../components/Skeleton";
import { effectiveSeverity } from "../../../components/statusStyles";
import { inputClasses } from "../../../components/TextField";
import { useScopedState } from "../../../components/useScopedState";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { ClientContact, TriageFinding } from "../../../lib/records";
import { navigationStore, useNavigationStore } from "../../../stores/navigationStore";
import {
  saveFindingTriage,
  useRefreshTriage,
  useTriageContacts,
  useTriageFindings,
  type TriageFields,
} from "../api/triage";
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

const columns = "grid grid-cols-[28px_90px_minmax(0,1fr)_80px_48px_148px_128px_148px] gap-x-2";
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

// Stops a click in a row's checkbox or selects from opening the finding.
const keep = { onClick: (event: { stopPropagation: () => void }) => event.stopPropagation() };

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
  const rows = findings.data ?? [];
  const shown = shownRows(rows, tab, search);
  const counts = tabCounts(rows);
  const contactList = contacts.data ?? [];

  // One finding's change; the select keeps the stored value until the refetch brings the new one.
  const saveRow = (row: TriageFinding, change: Partial<TriageFields>) =>
    saveFindingTriage(row.id, rowFields(row, change)).then(refresh, () => undefined);

  const chooseAssignee = (row: TriageFinding, value: string) => {
    if (value === addAssigneeValue) {
      if (client && AddAssigneeDialog) setAssigneeFor(row);
      return;
    }
    void saveRow(row, { assigneeId: value === "" ? null : value });
  };

  // A bulk select's value, and its choice: "No change" is kept as null.
  const bulkValue = (choice: string | null) => choice ?? noChangeValue;
  const bulkChoice = (value: string) => (value === noChangeValue ? null : value);

  const chooseBulkAssignee = (value: string) => {
    if (value === addAssigneeValue) {
      if (client && AddAssigneeDialog) setAssigneeFor("bulk");
      return;
    }
    setBulk((before) => ({ ...before, assignee: bulkChoice(value) }));
  };

  // All saves go at once, one per selected row among those loaded, each carrying that row's own
  // values for what the bar leaves unchanged; the rows are fetched again when all are done or one
  // failed.
  const applyBulk = () => {
    const saves = rows
      .filter((row) => selected.has(row.id))
      .map((row) => saveFindingTriage(row.id, bulkFields(row, bulk)));
    void Promise.all(saves)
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

  const toggle = (id: string) =>
    setSelected((before) => {
      const next = new Set(before);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const clearFilters = () => {
    const nav = navigationStore.getState();
    nav.setTriageSearchTerm("");
    nav.setTriageStatusFilter("all");
  };

  // Enter or Space on a focused row opens it, as a click does; keys inside its controls do not.
  const rowKey = (event: KeyboardEvent<HTMLDivElement>, row: TriageFinding) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " "))
      return;
    event.preventDefault();
    openFinding(row, shown, scanId ?? "");
  };

  return (
    <div className="p-7 flex flex-col gap-4">
      <div className="flex items-end justify-between gap-3">
        <div className="min-w-0">
          <div className="text-[12px] font-bold uppercase tracking-[0.08em] text-fg-secondary">
            Triage
          </div>
          <h1 className="text-[24px] font-bold m-0 mt-0.5">Triage</h1>
          <div className="text-[14px] text-fg-secondary mt-0.5 truncate">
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
              className="py-1.75 px-3.5 rounded-control text-[14px]"
            >
              Export CSV
            </Button>
          )}
          <Button
            variant={scan ? "outline" : "primary"}
            onClick={openPicker}
            className="py-1.75 px-3.5 rounded-control text-[14px] font-semibold"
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
          <input
            type="search"
            aria-label="Search findings"
            value={search}
            placeholder="Search findings..."
            onChange={(event) => navigationStore.getState().setTriageSearchTerm(event.target.value)}
            className={cx(inputClasses, "max-w-100")}
          />
          <div role="tablist" className="flex gap-1 border-b border-line">
            {triageStatusTabs.map((t) => (
              <button
                key={t.key}
                type="button"
                role="tab"
                aria-selected={tab === t.key}
                onClick={() => navigationStore.getState().setTriageStatusFilter(t.key)}
                className={cx(
                  "bg-transparent border-0 border-b-2 py-2 px-3 text-[13px] cursor-pointer",
                  tab === t.key
                    ? "border-accent text-fg font-semibold"
                    : "border-transparent text-fg-secondary hover:text-fg",
                )}
              >
                {`${t.label} (${counts[t.key]})`}
              </button>
            ))}
          </div>
          {selected.size > 0 && (
            <div
              data-testid="bulk-bar"
              className="flex flex-wrap items-center gap-2.5 bg-elevated border border-line rounded-card py-2 px-3"
            >
              <span className="text-[13px] font-semibold">{`${selected.size} selected`}</span>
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
                className="py-1 px-3 rounded-control text-[13px] font-semibold"
              >
                Apply
              </Button>
              <Button
                variant="outline"
                onClick={() => setSelected(new Set())}
                className="py-1 px-3 rounded-control text-[13px]"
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
            <div className="bg-surface border border-line rounded-card overflow-hidden text-[13px]">
              <div
                className={cx(
                  columns,
                  "items-center py-2 px-3 border-b border-line text-[11px] font-bold tracking-[0.06em] text-fg-muted",
                )}
              >
                <input
                  type="checkbox"
                  aria-label="Select all shown"
                  checked={allShownSelected(shown, selected)}
                  onChange={() => setSelected(toggleAllShown(shown, selected))}
                />
                {captions.map((caption) => (
                  <span key={caption}>{caption}</span>
                ))}
              </div>
              {shown.map((row) => {
                const title = row.consultantTitle || row.originalTitle || "Untitled Finding";
                return (
                  <div
                    key={row.id}
                    data-testid="triage-row"
                    tabIndex={0}
                    aria-label={title}
                    onClick={() => openFinding(row, shown, scanId ?? "")}
                    onKeyDown={(event) => rowKey(event, row)}
                    className={cx(
                      columns,
                      "items-center py-2 px-3 border-b border-line last:border-b-0 cursor-pointer hover:bg-elevated focus:outline-1 focus:outline-accent",
                      selected.has(row.id) && "bg-accent/10",
                    )}
                  >
                    <span {...keep}>
                      <input
                        type="checkbox"
                        aria-label={`Select ${title}`}
                        checked={selected.has(row.id)}
                        onChange={() => toggle(row.id)}
                      />
                    </span>
                    <span>
                      <SeverityBadge severity={effectiveSeverity(row)} />
                    </span>
                    <span className="truncate font-semibold">{title}</span>
                    <span className="font-mono text-[12px] text-fg-secondary truncate">
                      {row.pluginId || "—"}
                    </span>
                    <span className="text-fg-secondary">
                      {row.affectedHostCount === 0 ? "—" : row.affectedHostCount}
                    </span>
                    <span {...keep}>
                      <TriageStatusSelect
                        label={`Status of ${title}`}
                        value={row.triageStatus ?? ""}
                        onChange={(status) => void saveRow(row, { triageStatus: status })}
                      />
                    </span>
                    <span {...keep}>
                      <TriagePrioritySelect
                        label={`Priority of ${title}`}
                        value={row.triagePriority ?? ""}
                        onChange={(priority) =>
                          void saveRow(row, { triagePriority: priority === "" ? null : priority })
                        }
                      />
                    </span>
                    <span {...keep}>
                      <AssigneeSelect
                        label={`Assignee of ${title}`}
                        value={row.assigneeId ?? ""}
                        onChange={(value) => chooseAssignee(row, value)}
                        contacts={contactList}
                        loading={contacts.isPending && client !== null}
                      />
                    </span>
                  </div>
                );
              })}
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
