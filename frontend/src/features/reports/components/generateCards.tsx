import type { ReactNode } from "react";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { cx } from "../../../lib/classNames";

// A switch and its label on one row; a click on either flips it.
export function Switch({
  on,
  label,
  tooltip,
  onFlip,
}: {
  on: boolean;
  label: string;
  tooltip?: string;
  onFlip: () => void;
}) {
  return (
    <Button
      variant="bare"
      role="switch"
      aria-checked={on}
      title={tooltip}
      onClick={onFlip}
      className="flex items-center gap-3 w-full bg-transparent border-none p-0 py-1 text-left text-fg text-control cursor-pointer"
    >
      <span
        aria-hidden="true"
        className={cx(
          "relative inline-block w-9 h-5 rounded-[10px] shrink-0 transition-colors",
          on ? "bg-accent" : "bg-line-strong",
        )}
      >
        <span
          className={cx(
            "absolute top-0.5 w-4 h-4 rounded-[50%] bg-fg transition-[left]",
            on ? "left-4.5" : "left-0.5",
          )}
        />
      </span>
      {label}
    </Button>
  );
}

// A card of the working area: its heading, something at the heading's right, its content.
export function Section({
  title,
  aside,
  children,
}: {
  title: string;
  aside?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Card className="p-4.5">
      <div className="flex items-center justify-between gap-3 mb-3">
        <h2 className="m-0 text-item font-bold">{title}</h2>
        {aside}
      </div>
      {children}
    </Card>
  );
}
