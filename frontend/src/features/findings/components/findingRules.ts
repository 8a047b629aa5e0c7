import { displayTitle, effectiveSeverity } from "../../../components/statusStyles";
import type { AffectedHost, ClientContact, FindingSummary } from "../../../lib/records";

export type StatusFilter = "all" | "unreviewed" | "reviewed" | "dismissed";
export const statusFilters: StatusFilter[] = ["all", "unreviewed", "reviewed", "dismissed"];

export interface FindingFilters {
  severity: string;
  status: string;
  search: string;
}

function passesStatus(row: FindingSummary, status: string): boolean {
  switch (status) {
    case "unreviewed":
      return !row.isReviewed && !row.isDismissed;
    case "reviewed":
      return row.isReviewed;
    case "dismissed":
      return row.isDismissed;
    default:
      return true;
  }
}

// The rows that pass the severity, status and search tests, in the fetched order.
export function filterFindings(rows: FindingSummary[], filters: FindingFilters): FindingSummary[] {
  const term = filters.search.trim().toLowerCase();
  const severity = filters.severity === "" ? null : Number(filters.severity);
  return rows.filter(
    (row) =>
      (severity === null || effectiveSeverity(row) === severity) &&
      passesStatus(row, filters.status) &&
      (term === "" ||
        displayTitle(row, "").toLowerCase().includes(term) ||
        (row.pluginId ?? "").toLowerCase().includes(term) ||
        (row.cveReferences ?? "").toLowerCase().includes(term)),
  );
}

export interface FindingCounts {
  bySeverity: Record<number, number>;
  reviewed: number;
  dismissed: number;
}

// Counts over every fetched row, whatever the filters.
export function countFindings(rows: FindingSummary[]): FindingCounts {
  const counts: FindingCounts = {
    bySeverity: { 0: 0, 1: 0, 2: 0, 3: 0, 4: 0 },
    reviewed: 0,
    dismissed: 0,
  };
  for (const row of rows) {
    const severity = effectiveSeverity(row);
    counts.bySeverity[severity] = (counts.bySeverity[severity] ?? 0) + 1;
    if (row.isReviewed) counts.reviewed++;
    if (row.isDismissed) counts.dismissed++;
  }
  return counts;
}

export type HeaderCheck = "checked" | "mixed" | "unchecked";

export function headerCheckState(shownIds: string[], selected: ReadonlySet<string>): HeaderCheck {
  const chosen = shownIds.filter((id) => selected.has(id)).length;
  if (shownIds.length > 0 && chosen === shownIds.length) return "checked";
  return chosen > 0 ? "mixed" : "unchecked";
}

// A checked header box empties the whole selection, hidden rows included; otherwise the selection
// becomes exactly the shown rows.
export function toggleAll(shownIds: string[], selected: ReadonlySet<string>): Set<string> {
  return headerCheckState(shownIds, selected) === "checked" ? new Set() : new Set(shownIds);
}

export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

// The neighbours of a finding in the list it was opened from. A finding that is not in the list
// has no previous one, and the list's first entry as the next.
export function neighbours(
  list: string[],
  findingId: string,
): { previous: string | null; next: string | null; counter: string } {
  const index = list.indexOf(findingId);
  if (index < 0) return { previous: null, next: list[0] ?? null, counter: "— of —" };
  return {
    previous: index > 0 ? list[index - 1] : null,
    next: index + 1 < list.length ? list[index + 1] : null,
    counter: `${index + 1} of ${list.length}`,
  };
}

// One affected host: the address (else the host name), the port unless it is 0, and the protocol
// unless it is tcp.
export function hostAddress(host: AffectedHost): string {
  let text = host.ipAddress || host.hostname || "unknown";
  if (host.port && host.port !== "0") text += `:${host.port}`;
  if (host.protocol && host.protocol !== "tcp") text += ` (${host.protocol})`;
  return text;
}

const shown = (value: string | null) => (value ? value.replaceAll("_", " ") : "none");

export interface HistoryEvent {
  eventType: string;
  oldValue: string | null;
  newValue: string | null;
}

export function historyText(entry: HistoryEvent, contacts: ClientContact[]): string {
  switch (entry.eventType) {
    case "status_change":
      return `Status changed from ${shown(entry.oldValue)} to ${shown(entry.newValue)}`;
    case "priority_change":
      return `Priority changed from ${shown(entry.oldValue)} to ${shown(entry.newValue)}`;
    case "assignee_change": {
      if (!entry.newValue) return "Assignee removed";
      const contact = contacts.find((c) => c.id === entry.newValue);
      return `Assigned to ${contact ? contact.name : entry.newValue}`;
    }
    case "email_sent":
      return `Email sent to ${entry.newValue ?? "client"}`;
    default:
      return entry.eventType.replaceAll("_", " ");
  }
}

// The age of a history entry; the stored time is UTC without a zone. A time ahead of the local
// clock reads "just now".
export function relativeAge(changedAt: string, now: Date): string {
  const then = new Date(`${changedAt.replace(" ", "T")}Z`);
  if (Number.isNaN(then.getTime())) return changedAt;
  const minutes = Math.floor((now.getTime() - then.getTime()) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return then.toLocaleDateString();
}
