import type { ReactNode } from "react";

export interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  subtitle?: string;
  action?: { label: string; onClick: () => void };
}

export function EmptyState({ icon, title, subtitle, action }: EmptyStateProps) {
  return (
    <div style={{ textAlign: "center", padding: "64px 0" }}>
      <div style={{ fontSize: 42, lineHeight: 1, marginBottom: 14 }}>{icon}</div>
      <div style={{ fontSize: 17, fontWeight: 600, color: "#8A9BA8" }}>{title}</div>
      {subtitle && <div style={{ fontSize: 15, color: "#5C7080", marginTop: 6 }}>{subtitle}</div>}
      {action && (
        <button
          type="button"
          onClick={action.onClick}
          style={{
            marginTop: 18,
            padding: "8px 16px",
            background: "#1F7A8A",
            color: "#ede8e0",
            border: "none",
            borderRadius: 6,
            fontSize: 14,
            fontWeight: 600,
            cursor: "pointer",
          }}
        >
          {action.label}
        </button>
      )}
    </div>
  );
}
