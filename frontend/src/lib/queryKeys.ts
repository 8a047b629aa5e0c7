import { QueryClient } from "@tanstack/react-query";

// The query cache's keys. A key given without its parameter marks every key that begins with it.
export const queryKeys = {
  settings: () => ["settings"] as const,
  clients: () => ["clients"] as const,
  engagements: (clientId?: string) =>
    clientId === undefined ? (["engagements"] as const) : (["engagements", clientId] as const),
  scans: (engagementId?: string) =>
    engagementId === undefined ? (["scans"] as const) : (["scans", engagementId] as const),
  engagementSummary: (engagementId: string) => ["engagement_summary", engagementId] as const,
  scanComparison: (engagementId: string) => ["scan_comparison", engagementId] as const,
  contacts: (clientId: string) => ["contacts", clientId] as const,
  clientContacts: (clientId: string) => ["client_contacts", clientId] as const,
  findings: (scanId: string) => ["findings", scanId] as const,
  finding: (findingId: string) => ["finding", findingId] as const,
  triageHistory: (findingId: string) => ["triage_history", findingId] as const,
  triageFindings: (scanId: string) => ["triage-findings", scanId] as const,
  libraryCategories: () => ["library_categories"] as const,
  libraryFindings: (search?: string | null, category?: string | null) =>
    search === undefined && category === undefined
      ? (["library_findings"] as const)
      : (["library_findings", search ?? null, category ?? null] as const),
  dashboardStats: () => ["dashboard_stats"] as const,
  executiveSummary: (scanId: string) => ["executive_summary", scanId] as const,
  reportTemplates: () => ["report_templates"] as const,
  reportHistory: () => ["report_history"] as const,
  reportHistoryStats: () => ["report_history_stats"] as const,
  emailQueue: () => ["email_queue"] as const,
};

type Key = readonly unknown[];

// Which keys each kind of write marks stale once it succeeded.
export const invalidations = {
  settingsWritten: (): Key[] => [queryKeys.settings()],
  clientWritten: (): Key[] => [queryKeys.clients()],
  contactWritten: (clientId: string): Key[] => [
    queryKeys.contacts(clientId),
    queryKeys.clientContacts(clientId),
  ],
  engagementWritten: (clientId: string): Key[] => [queryKeys.engagements(clientId)],
  // The comparison of the two newest scans is kept for minutes; a new, renamed or deleted scan
  // changes which scans it compares or their names, so it is read again.
  scanImported: (engagementId: string): Key[] => [
    queryKeys.scans(engagementId),
    queryKeys.engagementSummary(engagementId),
    queryKeys.scanComparison(engagementId),
  ],
  onboardingImported: (clientId: string, engagementId: string): Key[] => [
    queryKeys.engagements(clientId),
    queryKeys.scans(engagementId),
    queryKeys.dashboardStats(),
  ],
  scanChanged: (engagementId: string): Key[] => [
    queryKeys.scans(engagementId),
    queryKeys.engagementSummary(engagementId),
    queryKeys.scanComparison(engagementId),
  ],
  libraryFindingAddedToScan: (scanId: string): Key[] => [
    queryKeys.findings(scanId),
    queryKeys.scans(),
  ],
  findingsBulkUpdated: (scanId: string): Key[] => [queryKeys.findings(scanId)],
  findingChanged: (findingId: string, scanId: string): Key[] => [
    queryKeys.finding(findingId),
    queryKeys.findings(scanId),
  ],
  triageSavedFromDetail: (findingId: string, scanId: string): Key[] => [
    queryKeys.finding(findingId),
    queryKeys.findings(scanId),
    queryKeys.triageFindings(scanId),
    queryKeys.triageHistory(findingId),
  ],
  triageSavedFromTriage: (scanId: string): Key[] => [queryKeys.triageFindings(scanId)],
  libraryChanged: (): Key[] => [queryKeys.libraryFindings(), queryKeys.libraryCategories()],
  executiveSummarySaved: (scanId: string): Key[] => [queryKeys.executiveSummary(scanId)],
  reportTemplatesChanged: (): Key[] => [queryKeys.reportTemplates()],
  reportHistoryChanged: (): Key[] => [queryKeys.reportHistory(), queryKeys.reportHistoryStats()],
  emailQueueChanged: (): Key[] => [queryKeys.emailQueue()],
};

export async function markStale(client: QueryClient, keys: Key[]): Promise<void> {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

// The library's defaults are the page's rules (stale at once, three retries, no retried writes), so
// nothing is overridden here.
export function createQueryClient(): QueryClient {
  return new QueryClient();
}
