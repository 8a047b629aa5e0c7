import type { ReactNode } from "react";
import { Button } from "./Button";

export interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  subtitle?: string;
  action?: { label: string; onClick: () => void };
}

export function EmptyState({ icon, title, subtitle, action }: EmptyStateProps) {
  return (
    <div className="text-center py-16">
      <div className="text-glyph leading-none mb-3.5">{icon}</div>
      <div className="text-dialog font-semibold text-fg-secondary">{title}</div>
      {subtitle && <div className="text-item text-fg-muted mt-1.5">{subtitle}</div>}
      {action && (
        <Button
          onClick={action.onClick}
          className="mt-4.5 py-2 px-4 rounded-control text-control font-semibold"
        >
          {action.label}
        </Button>
      )}
    </div>
  );
}
