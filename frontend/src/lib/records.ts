// Records as the back end answers them (JSON text parsed with parseCommandJson).

export interface Client {
  id: string;
  name: string;
  shortName: string | null;
  contactName: string | null;
  contactEmail: string | null;
  industry: string | null;
  logoPath: string | null;
  logo: string | null;
  ticketSystemEmail: string | null;
  notes: string | null;
  emailSubjectPrefix: string | null;
  isDeleted: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface Engagement {
  id: string;
  clientId: string;
  name: string;
  engagementType: string | null;
  referenceNumber: string | null;
  startDate: string | null;
  endDate: string | null;
  status: string;
  scopeDescription: string | null;
  methodology: string | null;
  constraints: string | null;
  consultantName: string | null;
  reviewerName: string | null;
  notes: string | null;
  isDeleted: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface Scan {
  id: string;
  engagementId: string;
  name: string;
  scannerType: string | null;
  hostCount: number;
  findingCount: number;
  status: string | null;
  createdAt: string;
}

export type Settings = Record<string, string>;

export interface ClientContact {
  id: string;
  clientId: string;
  name: string;
  email: string | null;
  role: string | null;
  phone: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface SeverityLevel {
  id: string;
  name: string;
  shortName: string;
  numericRank: number;
  colorHex: string;
}

export interface ClassificationMarking {
  id: string;
  name: string;
  shortCode: string;
  colorHex: string;
  isDefault: boolean;
}

// A finding as the findings list shows it.
export interface FindingSummary {
  id: string;
  scanId: string;
  pluginId: string | null;
  pluginName: string | null;
  originalTitle: string | null;
  consultantTitle: string | null;
  originalSeverity: number;
  consultantSeverity: number | null;
  cvssScore: number | null;
  cveReferences: string | null;
  isReviewed: boolean;
  isDismissed: boolean;
  createdAt: string;
  triageStatus: string | null;
  isCustom: boolean;
}

export interface AffectedHost {
  ipAddress: string | null;
  hostname: string | null;
  fqdn: string | null;
  operatingSystem: string | null;
  port: string | null;
  protocol: string | null;
  serviceName: string | null;
}

// One finding in full, as the finding detail shows it.
export interface FindingDetail {
  id: string;
  scanId: string;
  pluginId: string | null;
  pluginName: string | null;
  originalTitle: string | null;
  consultantTitle: string | null;
  originalDescription: string | null;
  consultantDescription: string | null;
  originalSolution: string | null;
  consultantSolution: string | null;
  originalSeverity: number;
  consultantSeverity: number | null;
  cvssScore: number | null;
  cvssVector: string | null;
  cveReferences: string | null;
  pluginOutput: string | null;
  isReviewed: boolean;
  isDismissed: boolean;
  dismissedRationale: string | null;
  notes: string | null;
  triageStatus: string | null;
  triagePriority: string | null;
  triageNotes: string | null;
  riskNote: string | null;
  emailedAt: string | null;
  emailedBy: string | null;
  emailedTo: string | null;
  assigneeId: string | null;
  isCustom: boolean;
  affectedHosts: AffectedHost[];
}

export interface ScanComparisonItem {
  pluginId: string;
  title: string | null;
  severity: number;
  hostCount: number;
  findingId: string;
  scanId: string;
}

// The engagement's two newest scans, their findings sorted by plugin id.
export interface ScanComparison {
  newScanName: string;
  prevScanName: string;
  new: ScanComparisonItem[];
  persistent: ScanComparisonItem[];
  remediated: ScanComparisonItem[];
}

// The preview of a Nessus file before it is imported (the parser's own snake_case keys).
export interface ParsedNessusHost {
  ip_address: string | null;
  hostname: string | null;
  fqdn: string | null;
  operating_system: string | null;
  mac_address: string | null;
  netbios_name: string | null;
}

export interface ParsedNessusFinding {
  plugin_id: string;
  plugin_name: string;
  severity: number;
  description: string;
  solution: string;
  plugin_output: string | null;
  cvss_score: number | null;
  cvss_vector: string | null;
  cve_references: string[];
  see_also: string[];
  // [host, port, protocol, service]
  affected_hosts: [string, string, string, string][];
}

export interface ParsedNessusScan {
  scan_name: string;
  hosts: ParsedNessusHost[];
  findings: ParsedNessusFinding[];
}

// A reusable finding text of the library; `references` is what the commands take as `refs`.
export interface LibraryFinding {
  id: string;
  title: string;
  severity: number;
  category: string | null;
  description: string | null;
  recommendation: string | null;
  references: string | null;
  triagePriority: string | null;
  createdAt: string | null;
}

// The custom finding that a library entry became in a scan.
export interface CustomFindingResult {
  id: string;
  scanId: string;
  pluginId: string;
  pluginName: string;
  consultantTitle: string;
  originalSeverity: number;
  consultantSeverity: number;
  isReviewed: boolean;
  isDismissed: boolean;
  isCustom: boolean;
}

// A report template: the ten built-in ones and those made in the report library. `config` is the
// stored JSON text, not parsed.
export interface ReportTemplate {
  id: string;
  name: string;
  description: string | null;
  templateType: string;
  isBuiltin: boolean;
  config: string;
  createdAt: string;
  updatedAt: string;
}

// One saved report and the file that holds it.
export interface ReportHistoryEntry {
  id: string;
  name: string;
  clientName: string;
  engagementName: string;
  scanName: string;
  templateName: string;
  htmlPath: string;
  generatedAt: string;
}

export interface ReportHistoryStats {
  count: number;
  // The sizes of the files still on disk.
  totalBytes: number;
}

// Findings by effective severity, under the keys "0" to "4" (always all five).
export type SeverityCounts = Record<"0" | "1" | "2" | "3" | "4", number>;

export interface RecentScan {
  id: string;
  name: string;
  clientName: string;
  engagementName: string;
  importedAt: string;
  findingCount: number;
  hostCount: number;
  clientId: string;
  engagementId: string;
}

export interface ActivityItem {
  type: "email_sent" | "scan_imported";
  description: string;
  timestamp: string;
  scanId: string;
  engagementId: string;
  clientId: string;
}

export interface DashboardStats {
  totalClients: number;
  activeEngagements: number;
  totalScans: number;
  totalFindings: number;
  findingsBySeverity: SeverityCounts;
  triageByStatus: { untriaged: number; investigating: number; send_email: number; emailed: number };
  emailQueueCount: number;
  recentScans: RecentScan[];
  recentActivity: ActivityItem[];
}

export interface ScanSeveritySummary {
  id: string;
  name: string;
  createdAt: string;
  totalFindings: number;
  severityCounts: SeverityCounts;
}

export interface EngagementSummary {
  totalFindings: number;
  totalHosts: number;
  severityCounts: SeverityCounts;
  reviewedCount: number;
  dismissedCount: number;
  unreviewedCount: number;
  scanCount: number;
  mostRecentScan: ScanSeveritySummary | null;
  previousScan: ScanSeveritySummary | null;
}

// One finding as the triage screen shows it. An untriaged finding has the status null.
export interface TriageFinding {
  id: string;
  scanId: string;
  originalTitle: string | null;
  consultantTitle: string | null;
  originalSeverity: number;
  consultantSeverity: number | null;
  triageStatus: string | null;
  triagePriority: string | null;
  triageNotes: string | null;
  riskNote: string | null;
  emailedAt: string | null;
  emailedBy: string | null;
  emailedTo: string | null;
  isDismissed: boolean;
  isReviewed: boolean;
  affectedHostCount: number;
  pluginId: string | null;
  assigneeId: string | null;
}

// One change in a finding's triage history; changedAt is the database's UTC time
// ("YYYY-MM-DD HH:MM:SS").
export interface TriageHistoryEntry {
  id: string;
  findingId: string;
  eventType: string;
  oldValue: string | null;
  newValue: string | null;
  changedAt: string;
}

// A finding waiting for its notification ("send_email") or sent ("emailed"), with what the e-mail
// needs: its scan, engagement and client, its assignee and the client's ticket address and prefix.
export interface EmailQueueItem extends TriageFinding {
  scanName: string | null;
  engagementName: string | null;
  clientName: string | null;
  assigneeName: string | null;
  assigneeEmail: string | null;
  ticketSystemEmail: string | null;
  emailSubjectPrefix: string | null;
}

// The report data of one scan: the scan with its engagement and client, the findings that are neither
// dismissed nor deleted, their affected hosts by finding id and the scan's hosts.
export interface ReportScanInfo {
  scanId: string;
  scanName: string;
  hostCount: number;
  findingCount: number;
  scanCreatedAt: string;
  engagementName: string;
  engagementType: string | null;
  referenceNumber: string | null;
  startDate: string | null;
  endDate: string | null;
  consultantName: string | null;
  reviewerName: string | null;
  clientName: string;
  clientShortName: string | null;
  clientContactName: string | null;
  clientContactEmail: string | null;
  clientIndustry: string | null;
  dismissedCount: number;
}

export interface ReportFinding {
  id: string;
  pluginId: string | null;
  pluginName: string | null;
  originalTitle: string | null;
  consultantTitle: string | null;
  originalDescription: string | null;
  consultantDescription: string | null;
  originalSolution: string | null;
  consultantSolution: string | null;
  originalSeverity: number;
  consultantSeverity: number | null;
  cvssScore: number | null;
  cvssVector: string | null;
  cveReferences: string | null;
  pluginOutput: string | null;
  isReviewed: boolean;
  createdAt: string;
}

export interface ReportFindingHost {
  ipAddress: string | null;
  hostname: string | null;
  fqdn: string | null;
  port: string | null;
  protocol: string | null;
  serviceName: string | null;
}

export interface ReportHost {
  ipAddress: string | null;
  hostname: string | null;
  fqdn: string | null;
  operatingSystem: string | null;
  macAddress: string | null;
  netbiosName: string | null;
}

export interface ReportData {
  scan: ReportScanInfo;
  findings: ReportFinding[];
  // Finding id → its links; a finding without links has no entry.
  findingHosts: Record<string, ReportFindingHost[]>;
  hosts: ReportHost[];
}

export interface ScanNameEntry {
  id: string;
  name: string;
}

// Several scans of one engagement, findings merged per plugin id, hosts once per address.
export interface EngagementReportData extends ReportData {
  multiScan: true;
  scanNames: ScanNameEntry[];
}

export interface ValidationIssue {
  code: string;
  severity: "error" | "warning";
  message: string;
}

export interface ValidationResult {
  valid: boolean;
  errors: ValidationIssue[];
  warnings: ValidationIssue[];
  summary: { findingsChecked: number; hostsChecked: number; scansChecked: number };
}
