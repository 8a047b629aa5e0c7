import type { ReactNode } from "react";

// One line of a settings card: a name with its explanation at the left, its control at the right.
export function SettingRow({
  title,
  description,
  children,
}: {
  title: string;
  description: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="min-w-0">
        <div className="text-control font-semibold">{title}</div>
        <div className="text-body text-fg-secondary mt-0.5">{description}</div>
      </div>
      {children && <div className="flex items-center gap-3 shrink-0">{children}</div>}
    </div>
  );
}

export function SettingDivider() {
  return <div className="h-px bg-line my-4" />;
}
