import type { FindingDetail, FindingSummary } from "../lib/records";

// Finding records as the back end answers them, for the findings screens' tests.

export function findingSummary(overrides: Partial<FindingSummary> = {}): FindingSummary {
  return {
    id: "f1",
    scanId: "s1",
    pluginId: "10001",
    pluginName: "Plugin name",
    originalTitle: "Original title",
    consultantTitle: null,
    originalSeverity: 2,
    consultantSeverity: null,
    cvssScore: null,
    cveReferences: null,
    isReviewed: false,
    isDismissed: false,
    createdAt: "2026-09-01T10:00:00+00:00",
    triageStatus: null,
    isCustom: false,
    ...overrides,
  };
}

export function findingDetail(overrides: Partial<FindingDetail> = {}): FindingDetail {
  return {
    id: "f1",
    scanId: "s1",
    pluginId: "10001",
    pluginName: "Plugin name",
    originalTitle: "Original title",
    consultantTitle: null,
    originalDescription: "Original description",
    consultantDescription: null,
    originalSolution: "Original solution",
    consultantSolution: null,
    originalSeverity: 2,
    consultantSeverity: null,
    cvssScore: 5,
    cvssVector: null,
    cveReferences: null,
    pluginOutput: null,
    isReviewed: false,
    isDismissed: false,
    dismissedRationale: null,
    notes: null,
    triageStatus: null,
    triagePriority: null,
    triageNotes: null,
    riskNote: null,
    emailedAt: null,
    emailedBy: null,
    emailedTo: null,
    assigneeId: null,
    isCustom: false,
    affectedHosts: [],
    ...overrides,
  };
}
