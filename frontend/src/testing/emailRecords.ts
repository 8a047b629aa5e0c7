import type { EmailQueueItem, FindingDetail } from "../lib/records";

// Queue records and finding details as the back end answers them, for the e-mail screens.

export function queueItem(id: string, overrides: Partial<EmailQueueItem> = {}): EmailQueueItem {
  return {
    id,
    scanId: "s1",
    originalTitle: `Finding ${id}`,
    consultantTitle: null,
    originalSeverity: 3,
    consultantSeverity: null,
    triageStatus: "send_email",
    triagePriority: "high",
    triageNotes: null,
    riskNote: null,
    emailedAt: null,
    emailedBy: null,
    emailedTo: null,
    isDismissed: false,
    isReviewed: true,
    affectedHostCount: 1,
    pluginId: "1001",
    assigneeId: null,
    scanName: "External",
    engagementName: "Q3",
    clientName: "Acme",
    assigneeName: "Dana",
    assigneeEmail: "dana@acme.example",
    ticketSystemEmail: "desk@acme.example",
    emailSubjectPrefix: "[ACME]",
    ...overrides,
  };
}

export function findingDetail(id: string): FindingDetail {
  return {
    id,
    scanId: "s1",
    pluginId: "1001",
    pluginName: "Plugin",
    originalTitle: `Finding ${id}`,
    consultantTitle: null,
    originalDescription: "Original description",
    consultantDescription: null,
    originalSolution: "Original solution",
    consultantSolution: "",
    originalSeverity: 3,
    consultantSeverity: null,
    cvssScore: null,
    cvssVector: null,
    cveReferences: null,
    pluginOutput: null,
    isReviewed: true,
    isDismissed: false,
    dismissedRationale: null,
    notes: null,
    triageStatus: "send_email",
    triagePriority: "high",
    triageNotes: null,
    riskNote: null,
    emailedAt: null,
    emailedBy: null,
    emailedTo: null,
    assigneeId: null,
    isCustom: false,
    affectedHosts: [],
  };
}
