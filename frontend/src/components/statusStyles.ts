// One look and one vocabulary for severities, triage statuses and priorities across the screens.

export interface SeverityStyle {
  label: string;
  color: string;
  background: string;
  border: string;
}

export const severityStyles: Record<number, SeverityStyle> = {
  4: {
    label: "Critical",
    color: "#fecaca",
    background: "rgba(239,68,68,0.12)",
    border: "rgba(239,68,68,0.3)",
  },
  3: {
    label: "High",
    color: "#fed7aa",
    background: "rgba(249,115,22,0.12)",
    border: "rgba(249,115,22,0.3)",
  },
  2: {
    label: "Medium",
    color: "#fef08a",
    background: "rgba(234,179,8,0.12)",
    border: "rgba(234,179,8,0.3)",
  },
  1: {
    label: "Low",
    color: "#bbf7d0",
    background: "rgba(34,197,94,0.12)",
    border: "rgba(34,197,94,0.3)",
  },
  0: {
    label: "Info",
    color: "#8A9BA8",
    background: "rgba(59,130,246,0.12)",
    border: "rgba(59,130,246,0.3)",
  },
};

export const unknownSeverityStyle: SeverityStyle = {
  label: "Unknown",
  color: "#8A9BA8",
  background: "rgba(100,116,139,0.12)",
  border: "rgba(100,116,139,0.3)",
};

export function severityStyle(severity: number | null | undefined): SeverityStyle {
  return (
    (typeof severity === "number" && Object.hasOwn(severityStyles, severity)
      ? severityStyles[severity]
      : undefined) ?? unknownSeverityStyle
  );
}

export interface StatusLabel {
  label: string;
  background: string;
  color: string;
}

export const triageStatusLabels: Record<string, StatusLabel> = {
  open: { label: "Open", background: "#3A4F5C", color: "#8A9BA8" },
  investigating: { label: "Investigating", background: "#1e3a5f", color: "#60a5fa" },
  false_positive: { label: "False Positive", background: "#2a1a1a", color: "#f87171" },
  accepted_risk: { label: "Accepted Risk", background: "#2a2010", color: "#fbbf24" },
  send_email: { label: "Send to Client", background: "#1a3a2a", color: "#4ade80" },
  emailed: { label: "Emailed", background: "#2a1f3d", color: "#a78bfa" },
  resolved: { label: "Resolved", background: "#0f2233", color: "#38bdf8" },
};

export const untriagedStatusLabel: StatusLabel = {
  label: "Untriaged",
  background: "#3A4F5C",
  color: "#8A9BA8",
};

// Unknown status words take the untriaged colours; whether the chip shows the word is the screen's call.
export function triageStatusLabel(status: string | null | undefined): StatusLabel {
  return (
    (status && Object.hasOwn(triageStatusLabels, status)
      ? triageStatusLabels[status]
      : undefined) ?? untriagedStatusLabel
  );
}

export interface StatusColors {
  background: string;
  color: string;
  border: string;
}

export const triageStatusColors: Record<string, StatusColors> = {
  open: { background: "rgba(59,130,246,0.12)", color: "#1F7A8A", border: "rgba(59,130,246,0.3)" },
  investigating: {
    background: "rgba(234,179,8,0.12)",
    color: "#fde047",
    border: "rgba(234,179,8,0.3)",
  },
  false_positive: {
    background: "rgba(100,116,139,0.12)",
    color: "#8A9BA8",
    border: "rgba(100,116,139,0.3)",
  },
  accepted_risk: {
    background: "rgba(249,115,22,0.12)",
    color: "#fdba74",
    border: "rgba(249,115,22,0.3)",
  },
  send_email: {
    background: "rgba(139,92,246,0.12)",
    color: "#c4b5fd",
    border: "rgba(139,92,246,0.3)",
  },
  emailed: { background: "rgba(139,92,246,0.2)", color: "#a78bfa", border: "rgba(139,92,246,0.5)" },
  resolved: { background: "rgba(34,197,94,0.12)", color: "#86efac", border: "rgba(34,197,94,0.3)" },
};

export const neutralStatusColors: StatusColors = {
  background: "#253640",
  color: "#8A9BA8",
  border: "#3A4F5C",
};

export function triageStatusColor(status: string | null | undefined): StatusColors {
  return (
    (status && Object.hasOwn(triageStatusColors, status)
      ? triageStatusColors[status]
      : undefined) ?? neutralStatusColors
  );
}

export const priorityColors: Record<string, string> = {
  critical: "#fecaca",
  high: "#fed7aa",
  medium: "#fef08a",
  low: "#bbf7d0",
};

// Engagement statuses (the scan picker's badges); any other status takes the archived grey.
export const engagementStatusColors: Record<string, string> = {
  active: "#22c55e",
  completed: "#1F7A8A",
  archived: "#5C7080",
};

export function engagementStatusColor(status: string | null | undefined): string {
  return (status && engagementStatusColors[status]) || "#5C7080";
}

interface SeverityFields {
  originalSeverity: number;
  consultantSeverity?: number | null;
}

export function effectiveSeverity(finding: SeverityFields): number {
  return finding.consultantSeverity ?? finding.originalSeverity;
}

interface TitleFields {
  consultantTitle?: string | null;
  originalTitle?: string | null;
  pluginName?: string | null;
}

export function displayTitle(finding: TitleFields, fallback: string): string {
  return finding.consultantTitle || finding.originalTitle || finding.pluginName || fallback;
}
