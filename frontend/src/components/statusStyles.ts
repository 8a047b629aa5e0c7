// One look and one vocabulary for severities, triage statuses and priorities across the screens.
// The colours are the palette's tokens (styles/tokens.css), ready for a style attribute.

// A palette colour, and a palette colour at a share of its strength over what lies behind.
const token = (name: string) => `var(--color-${name})`;
const tint = (name: string, percent: number) =>
  `color-mix(in srgb, var(--color-${name}) ${percent}%, transparent)`;

export interface SeverityStyle {
  label: string;
  color: string;
  background: string;
  border: string;
}

export const severityStyles: Record<number, SeverityStyle> = {
  4: {
    label: "Critical",
    color: token("red-200"),
    background: tint("red-500", 12),
    border: tint("red-500", 30),
  },
  3: {
    label: "High",
    color: token("orange-200"),
    background: tint("orange-500", 12),
    border: tint("orange-500", 30),
  },
  2: {
    label: "Medium",
    color: token("yellow-200"),
    background: tint("yellow-500", 12),
    border: tint("yellow-500", 30),
  },
  1: {
    label: "Low",
    color: token("green-200"),
    background: tint("green-500", 12),
    border: tint("green-500", 30),
  },
  0: {
    label: "Info",
    color: token("fg-secondary"),
    background: tint("blue-500", 12),
    border: tint("blue-500", 30),
  },
};

export const unknownSeverityStyle: SeverityStyle = {
  label: "Unknown",
  color: token("fg-secondary"),
  background: tint("slate-500", 12),
  border: tint("slate-500", 30),
};

export function severityStyle(severity: number | null | undefined): SeverityStyle {
  return (
    (typeof severity === "number" && Object.hasOwn(severityStyles, severity)
      ? severityStyles[severity]
      : undefined) ?? unknownSeverityStyle
  );
}

// The engagement dashboard's bars and counts per severity key, and the comparison's badge text.
export const severityBarColors: Record<string, string> = {
  "4": token("red-500"),
  "3": token("orange-500"),
  "2": token("yellow-500"),
  "1": token("green-500"),
  "0": token("accent"),
};

export const severityTextColors: Record<string, string> = {
  "4": token("red-300"),
  "3": token("orange-300"),
  "2": token("yellow-300"),
  "1": token("green-300"),
  "0": token("blue-300"),
};

export interface StatusLabel {
  label: string;
  background: string;
  color: string;
}

export const triageStatusLabels: Record<string, StatusLabel> = {
  open: { label: "Open", background: token("line"), color: token("fg-secondary") },
  investigating: {
    label: "Investigating",
    background: token("chip-investigating"),
    color: token("blue-400"),
  },
  false_positive: {
    label: "False Positive",
    background: token("chip-false-positive"),
    color: token("red-400"),
  },
  accepted_risk: {
    label: "Accepted Risk",
    background: token("chip-accepted-risk"),
    color: token("amber-400"),
  },
  send_email: {
    label: "Send to Client",
    background: token("chip-send-email"),
    color: token("green-400"),
  },
  emailed: { label: "Emailed", background: token("chip-emailed"), color: token("violet-400") },
  resolved: { label: "Resolved", background: token("chip-resolved"), color: token("sky-400") },
};

export const untriagedStatusLabel: StatusLabel = {
  label: "Untriaged",
  background: token("line"),
  color: token("fg-secondary"),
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
  open: { background: tint("blue-500", 12), color: token("accent"), border: tint("blue-500", 30) },
  investigating: {
    background: tint("yellow-500", 12),
    color: token("yellow-300"),
    border: tint("yellow-500", 30),
  },
  false_positive: {
    background: tint("slate-500", 12),
    color: token("fg-secondary"),
    border: tint("slate-500", 30),
  },
  accepted_risk: {
    background: tint("orange-500", 12),
    color: token("orange-300"),
    border: tint("orange-500", 30),
  },
  send_email: {
    background: tint("violet-500", 12),
    color: token("violet-300"),
    border: tint("violet-500", 30),
  },
  emailed: {
    background: tint("violet-500", 20),
    color: token("violet-400"),
    border: tint("violet-500", 50),
  },
  resolved: {
    background: tint("green-500", 12),
    color: token("green-300"),
    border: tint("green-500", 30),
  },
};

export const neutralStatusColors: StatusColors = {
  background: token("surface"),
  color: token("fg-secondary"),
  border: token("line"),
};

export function triageStatusColor(status: string | null | undefined): StatusColors {
  return (
    (status && Object.hasOwn(triageStatusColors, status)
      ? triageStatusColors[status]
      : undefined) ?? neutralStatusColors
  );
}

// The triage priorities in the order the selects offer them, "Not set" (no priority) first.
export const triagePriorityChoices = [
  { value: "", label: "Not set" },
  { value: "critical", label: "Critical" },
  { value: "high", label: "High" },
  { value: "medium", label: "Medium" },
  { value: "low", label: "Low" },
];

// The statuses a finding can be set to, in the order the selects offer them, after the empty one,
// whose label each screen gives.
export const triageStatusChoicesAfterEmpty = Object.entries(triageStatusLabels).map(
  ([value, { label }]) => ({ value, label }),
);

export const priorityColors: Record<string, string> = {
  critical: token("red-200"),
  high: token("orange-200"),
  medium: token("yellow-200"),
  low: token("green-200"),
};

// Engagement statuses (the scan picker's badges); any other status takes the archived grey.
export const engagementStatusColors: Record<string, string> = {
  active: token("success"),
  completed: token("accent"),
  archived: token("fg-muted"),
};

export function engagementStatusColor(status: string | null | undefined): string {
  return (status && engagementStatusColors[status]) || token("fg-muted");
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

// The status badge of an engagement card: the status colour on a ground of it at 0x22 and a border
// at 0x44; a status the table does not know gets a solid muted ground with secondary text.
export function engagementBadgeStyle(status: string | null | undefined): {
  color: string;
  background: string;
  borderColor: string;
} {
  const known = typeof status === "string" && Object.hasOwn(engagementStatusColors, status);
  if (!known)
    return {
      color: token("fg-secondary"),
      background: token("fg-muted"),
      borderColor: token("fg-muted"),
    };
  const color = engagementStatusColors[status];
  return {
    color,
    background: `color-mix(in srgb, ${color} 13.33%, transparent)`,
    borderColor: `color-mix(in srgb, ${color} 26.67%, transparent)`,
  };
}
