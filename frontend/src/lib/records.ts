// Records as the back end answers them (JSON text parsed with parseCommandJson). Each is declared once,
// as data: its keys with the kinds of their values. The types are derived from the declarations, the
// command table names each JSON command's record with them, and records.test.ts holds them against
// the back end's own record declarations (`orvanta-invoke --records`) command by command.

// A plain value as JSON carries it: a text, a number, a bool or a list of texts; "?" when it may be
// null.
export type PlainSpec = "string" | "string?" | "number" | "number?" | "bool" | "strings";

interface PlainValues {
  string: string;
  "string?": string | null;
  number: number;
  "number?": number | null;
  bool: boolean;
  strings: string[];
}

// A plain value whose type only the type system knows (a choice of texts, a tuple, a constant); at
// run time this is the word "value".
declare const valueType: unique symbol;
export interface ValueSpec<T> {
  readonly kind: "value";
  readonly [valueType]?: T;
}

export interface RecordSpec<F extends RecordFields = RecordFields> {
  readonly kind: "record";
  readonly fields: F;
}

// A list of values, a value or null, an object whose keys are data (ids, setting names).
export interface ListSpec<E extends FieldSpec = FieldSpec> {
  readonly kind: "list";
  readonly of: E;
}
export interface NullableSpec<E extends FieldSpec = FieldSpec> {
  readonly kind: "nullable";
  readonly of: E;
}
export interface MapSpec<E extends FieldSpec = FieldSpec> {
  readonly kind: "map";
  readonly of: E;
}

export type FieldSpec =
  PlainSpec | ValueSpec<unknown> | RecordSpec | ListSpec | NullableSpec | MapSpec;

export type RecordFields = Readonly<Record<string, FieldSpec>>;

// The value that a declaration describes.
export type ValueOf<S> = S extends PlainSpec
  ? PlainValues[S]
  : S extends ValueSpec<infer T>
    ? T
    : S extends RecordSpec<infer F>
      ? { -readonly [K in keyof F]: ValueOf<F[K]> }
      : S extends ListSpec<infer E>
        ? ValueOf<E>[]
        : S extends NullableSpec<infer E>
          ? ValueOf<E> | null
          : S extends MapSpec<infer E>
            ? Record<string, ValueOf<E>>
            : never;

export function record<const F extends RecordFields>(fields: F): RecordSpec<F> {
  return { kind: "record", fields };
}

export function value<T>(): ValueSpec<T> {
  return { kind: "value" };
}

export function listOf<const E extends FieldSpec>(of: E): ListSpec<E> {
  return { kind: "list", of };
}

export function nullable<const E extends FieldSpec>(of: E): NullableSpec<E> {
  return { kind: "nullable", of };
}

export function mapOf<const E extends FieldSpec>(of: E): MapSpec<E> {
  return { kind: "map", of };
}

export const clientRecord = record({
  id: "string",
  name: "string",
  shortName: "string?",
  contactName: "string?",
  contactEmail: "string?",
  industry: "string?",
  logoPath: "string?",
  logo: "string?",
  ticketSystemEmail: "string?",
  notes: "string?",
  emailSubjectPrefix: "string?",
  isDeleted: "bool",
  createdAt: "string",
  updatedAt: "string",
});
export type Client = ValueOf<typeof clientRecord>;

export const engagementRecord = record({
  id: "string",
  clientId: "string",
  name: "string",
  engagementType: "string?",
  referenceNumber: "string?",
  startDate: "string?",
  endDate: "string?",
  status: "string",
  scopeDescription: "string?",
  methodology: "string?",
  constraints: "string?",
  consultantName: "string?",
  reviewerName: "string?",
  notes: "string?",
  isDeleted: "bool",
  createdAt: "string",
  updatedAt: "string",
});
export type Engagement = ValueOf<typeof engagementRecord>;

export const scanRecord = record({
  id: "string",
  engagementId: "string",
  name: "string",
  scannerType: "string?",
  hostCount: "number",
  findingCount: "number",
  status: "string?",
  createdAt: "string",
});
export type Scan = ValueOf<typeof scanRecord>;

export const settingsRecord = mapOf("string");
export type Settings = ValueOf<typeof settingsRecord>;

export const clientContactRecord = record({
  id: "string",
  clientId: "string",
  name: "string",
  email: "string?",
  role: "string?",
  phone: "string?",
  createdAt: "string",
  updatedAt: "string",
});
export type ClientContact = ValueOf<typeof clientContactRecord>;

export const severityLevelRecord = record({
  id: "string",
  name: "string",
  shortName: "string",
  numericRank: "number",
  colorHex: "string",
});
export type SeverityLevel = ValueOf<typeof severityLevelRecord>;

export const classificationMarkingRecord = record({
  id: "string",
  name: "string",
  shortCode: "string",
  colorHex: "string",
  isDefault: "bool",
});
export type ClassificationMarking = ValueOf<typeof classificationMarkingRecord>;

// A finding as the findings list shows it.
export const findingSummaryRecord = record({
  id: "string",
  scanId: "string",
  pluginId: "string?",
  pluginName: "string?",
  originalTitle: "string?",
  consultantTitle: "string?",
  originalSeverity: "number",
  consultantSeverity: "number?",
  cvssScore: "number?",
  cveReferences: "string?",
  isReviewed: "bool",
  isDismissed: "bool",
  createdAt: "string",
  triageStatus: "string?",
  isCustom: "bool",
});
export type FindingSummary = ValueOf<typeof findingSummaryRecord>;

export const affectedHostRecord = record({
  ipAddress: "string?",
  hostname: "string?",
  fqdn: "string?",
  operatingSystem: "string?",
  port: "string?",
  protocol: "string?",
  serviceName: "string?",
});
export type AffectedHost = ValueOf<typeof affectedHostRecord>;

// What a finding says, as the finding detail and the report both read it: the scanner's texts and the
// consultant's overrides.
const findingContentFields = {
  pluginId: "string?",
  pluginName: "string?",
  originalTitle: "string?",
  consultantTitle: "string?",
  originalDescription: "string?",
  consultantDescription: "string?",
  originalSolution: "string?",
  consultantSolution: "string?",
  originalSeverity: "number",
  consultantSeverity: "number?",
  cvssScore: "number?",
  cvssVector: "string?",
  cveReferences: "string?",
  pluginOutput: "string?",
} as const;

// One finding in full, as the finding detail shows it.
export const findingDetailRecord = record({
  id: "string",
  scanId: "string",
  ...findingContentFields,
  isReviewed: "bool",
  isDismissed: "bool",
  dismissedRationale: "string?",
  notes: "string?",
  triageStatus: "string?",
  triagePriority: "string?",
  triageNotes: "string?",
  riskNote: "string?",
  emailedAt: "string?",
  emailedBy: "string?",
  emailedTo: "string?",
  assigneeId: "string?",
  isCustom: "bool",
  affectedHosts: listOf(affectedHostRecord),
});
export type FindingDetail = ValueOf<typeof findingDetailRecord>;

export const scanComparisonItemRecord = record({
  pluginId: "string",
  title: "string?",
  severity: "number",
  hostCount: "number",
  findingId: "string",
  scanId: "string",
});
export type ScanComparisonItem = ValueOf<typeof scanComparisonItemRecord>;

// The engagement's two newest scans, their findings sorted by plugin id.
export const scanComparisonRecord = record({
  newScanName: "string",
  prevScanName: "string",
  new: listOf(scanComparisonItemRecord),
  persistent: listOf(scanComparisonItemRecord),
  remediated: listOf(scanComparisonItemRecord),
});
export type ScanComparison = ValueOf<typeof scanComparisonRecord>;

// The preview of a Nessus file before it is imported (the parser's own snake_case keys).
export const parsedNessusHostRecord = record({
  ip_address: "string?",
  hostname: "string?",
  fqdn: "string?",
  operating_system: "string?",
  mac_address: "string?",
  netbios_name: "string?",
});
export type ParsedNessusHost = ValueOf<typeof parsedNessusHostRecord>;

export const parsedNessusFindingRecord = record({
  plugin_id: "string",
  plugin_name: "string",
  severity: "number",
  description: "string",
  solution: "string",
  plugin_output: "string?",
  cvss_score: "number?",
  cvss_vector: "string?",
  cve_references: "strings",
  see_also: "strings",
  // [host, port, protocol, service]
  affected_hosts: value<[string, string, string, string][]>(),
});
export type ParsedNessusFinding = ValueOf<typeof parsedNessusFindingRecord>;

export const parsedNessusScanRecord = record({
  scan_name: "string",
  hosts: listOf(parsedNessusHostRecord),
  findings: listOf(parsedNessusFindingRecord),
});
export type ParsedNessusScan = ValueOf<typeof parsedNessusScanRecord>;

// A reusable finding text of the library; `references` is what the commands take as `refs`.
export const libraryFindingRecord = record({
  id: "string",
  title: "string",
  severity: "number",
  category: "string?",
  description: "string?",
  recommendation: "string?",
  references: "string?",
  triagePriority: "string?",
  createdAt: "string?",
});
export type LibraryFinding = ValueOf<typeof libraryFindingRecord>;

// The custom finding that a library entry became in a scan.
export const customFindingResultRecord = record({
  id: "string",
  scanId: "string",
  pluginId: "string",
  pluginName: "string",
  consultantTitle: "string",
  originalSeverity: "number",
  consultantSeverity: "number",
  isReviewed: "bool",
  isDismissed: "bool",
  isCustom: "bool",
});
export type CustomFindingResult = ValueOf<typeof customFindingResultRecord>;

// A report template: the ten built-in ones and those made in the report library. `config` is the
// stored JSON text, not parsed.
export const reportTemplateRecord = record({
  id: "string",
  name: "string",
  description: "string?",
  templateType: "string",
  isBuiltin: "bool",
  config: "string",
  createdAt: "string",
  updatedAt: "string",
});
export type ReportTemplate = ValueOf<typeof reportTemplateRecord>;

// One saved report and the file that holds it.
export const reportHistoryEntryRecord = record({
  id: "string",
  name: "string",
  clientName: "string",
  engagementName: "string",
  scanName: "string",
  templateName: "string",
  htmlPath: "string",
  generatedAt: "string",
});
export type ReportHistoryEntry = ValueOf<typeof reportHistoryEntryRecord>;

export const reportHistoryStatsRecord = record({
  count: "number",
  // The sizes of the files still on disk.
  totalBytes: "number",
});
export type ReportHistoryStats = ValueOf<typeof reportHistoryStatsRecord>;

// Findings by effective severity, under the keys "0" to "4" (always all five).
export const severityCountsRecord = record({
  "0": "number",
  "1": "number",
  "2": "number",
  "3": "number",
  "4": "number",
});
export type SeverityCounts = ValueOf<typeof severityCountsRecord>;

export const recentScanRecord = record({
  id: "string",
  name: "string",
  clientName: "string",
  engagementName: "string",
  importedAt: "string",
  findingCount: "number",
  hostCount: "number",
  clientId: "string",
  engagementId: "string",
});
export type RecentScan = ValueOf<typeof recentScanRecord>;

export const activityItemRecord = record({
  type: value<"email_sent" | "scan_imported">(),
  description: "string",
  timestamp: "string",
  scanId: "string",
  engagementId: "string",
  clientId: "string",
});
export type ActivityItem = ValueOf<typeof activityItemRecord>;

export const dashboardStatsRecord = record({
  totalClients: "number",
  activeEngagements: "number",
  totalScans: "number",
  totalFindings: "number",
  findingsBySeverity: severityCountsRecord,
  triageByStatus: record({
    untriaged: "number",
    investigating: "number",
    send_email: "number",
    emailed: "number",
  }),
  emailQueueCount: "number",
  recentScans: listOf(recentScanRecord),
  recentActivity: listOf(activityItemRecord),
});
export type DashboardStats = ValueOf<typeof dashboardStatsRecord>;

export const scanSeveritySummaryRecord = record({
  id: "string",
  name: "string",
  createdAt: "string",
  totalFindings: "number",
  severityCounts: severityCountsRecord,
});
export type ScanSeveritySummary = ValueOf<typeof scanSeveritySummaryRecord>;

export const engagementSummaryRecord = record({
  totalFindings: "number",
  totalHosts: "number",
  severityCounts: severityCountsRecord,
  reviewedCount: "number",
  dismissedCount: "number",
  unreviewedCount: "number",
  scanCount: "number",
  mostRecentScan: nullable(scanSeveritySummaryRecord),
  previousScan: nullable(scanSeveritySummaryRecord),
});
export type EngagementSummary = ValueOf<typeof engagementSummaryRecord>;

// One finding as the triage screen shows it. An untriaged finding has the status null.
export const triageFindingRecord = record({
  id: "string",
  scanId: "string",
  originalTitle: "string?",
  consultantTitle: "string?",
  originalSeverity: "number",
  consultantSeverity: "number?",
  triageStatus: "string?",
  triagePriority: "string?",
  triageNotes: "string?",
  riskNote: "string?",
  emailedAt: "string?",
  emailedBy: "string?",
  emailedTo: "string?",
  isDismissed: "bool",
  isReviewed: "bool",
  affectedHostCount: "number",
  pluginId: "string?",
  assigneeId: "string?",
});
export type TriageFinding = ValueOf<typeof triageFindingRecord>;

// One change in a finding's triage history; changedAt is the database's UTC time
// ("YYYY-MM-DD HH:MM:SS").
export const triageHistoryEntryRecord = record({
  id: "string",
  findingId: "string",
  eventType: "string",
  oldValue: "string?",
  newValue: "string?",
  changedAt: "string",
});
export type TriageHistoryEntry = ValueOf<typeof triageHistoryEntryRecord>;

// A finding waiting for its notification ("send_email") or sent ("emailed"), with what the e-mail
// needs: its scan, engagement and client, its assignee and the client's ticket address and prefix.
export const emailQueueItemRecord = record({
  ...triageFindingRecord.fields,
  scanName: "string?",
  engagementName: "string?",
  clientName: "string?",
  assigneeName: "string?",
  assigneeEmail: "string?",
  ticketSystemEmail: "string?",
  emailSubjectPrefix: "string?",
});
export type EmailQueueItem = ValueOf<typeof emailQueueItemRecord>;

// The report data of one scan: the scan with its engagement and client, the findings that are neither
// dismissed nor deleted, their affected hosts by finding id and the scan's hosts.
export const reportScanInfoRecord = record({
  scanId: "string",
  scanName: "string",
  hostCount: "number",
  findingCount: "number",
  scanCreatedAt: "string",
  engagementName: "string",
  engagementType: "string?",
  referenceNumber: "string?",
  startDate: "string?",
  endDate: "string?",
  consultantName: "string?",
  reviewerName: "string?",
  clientName: "string",
  clientShortName: "string?",
  clientContactName: "string?",
  clientContactEmail: "string?",
  clientIndustry: "string?",
  dismissedCount: "number",
});
export type ReportScanInfo = ValueOf<typeof reportScanInfoRecord>;

export const reportFindingRecord = record({
  id: "string",
  ...findingContentFields,
  isReviewed: "bool",
  createdAt: "string",
});
export type ReportFinding = ValueOf<typeof reportFindingRecord>;

export const reportFindingHostRecord = record({
  ipAddress: "string?",
  hostname: "string?",
  fqdn: "string?",
  port: "string?",
  protocol: "string?",
  serviceName: "string?",
});
export type ReportFindingHost = ValueOf<typeof reportFindingHostRecord>;

export const reportHostRecord = record({
  ipAddress: "string?",
  hostname: "string?",
  fqdn: "string?",
  operatingSystem: "string?",
  macAddress: "string?",
  netbiosName: "string?",
});
export type ReportHost = ValueOf<typeof reportHostRecord>;

export const reportDataRecord = record({
  scan: reportScanInfoRecord,
  findings: listOf(reportFindingRecord),
  // Finding id → its links; a finding without links has no entry.
  findingHosts: mapOf(listOf(reportFindingHostRecord)),
  hosts: listOf(reportHostRecord),
});
export type ReportData = ValueOf<typeof reportDataRecord>;

export const scanNameEntryRecord = record({
  id: "string",
  name: "string",
});
export type ScanNameEntry = ValueOf<typeof scanNameEntryRecord>;

// Several scans of one engagement, findings merged per plugin id, hosts once per address.
export const engagementReportDataRecord = record({
  ...reportDataRecord.fields,
  multiScan: value<true>(),
  scanNames: listOf(scanNameEntryRecord),
});
export type EngagementReportData = ValueOf<typeof engagementReportDataRecord>;

export const validationIssueRecord = record({
  code: "string",
  severity: value<"error" | "warning">(),
  message: "string",
});
export type ValidationIssue = ValueOf<typeof validationIssueRecord>;

export const validationResultRecord = record({
  valid: "bool",
  errors: listOf(validationIssueRecord),
  warnings: listOf(validationIssueRecord),
  summary: record({ findingsChecked: "number", hostsChecked: "number", scansChecked: "number" }),
});
export type ValidationResult = ValueOf<typeof validationResultRecord>;
