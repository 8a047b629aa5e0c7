import type { TriageFinding } from "../lib/records";

// A triage row of scan s1 as the back end answers it: untriaged, one host, not dismissed.
export const triageRow = (id: string, change: Partial<TriageFinding> = {}): TriageFinding => ({
  id,
  scanId: "s1",
  originalTitle: `Finding ${id}`,
  consultantTitle: null,
  originalSeverity: 2,
  consultantSeverity: null,
  triageStatus: null,
  triagePriority: null,
  triageNotes: null,
  riskNote: null,
  emailedAt: null,
  emailedBy: null,
  emailedTo: null,
  isDismissed: false,
  isReviewed: false,
  affectedHostCount: 1,
  pluginId: "10001",
  assigneeId: null,
  ...change,
});
