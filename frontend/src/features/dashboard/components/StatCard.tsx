import { Button } from "../../../components/Button";
import { cx } from "../../../lib/classNames";

const value = "text-stat font-extrabold leading-tight";
const label = "text-detail font-semibold uppercase tracking-[0.06em] text-fg-secondary mt-1";

// A figure above its label. With an action the tile is a button that lights up under the mouse;
// without one it is inert.
export function StatCard({
  label: caption,
  value: figure,
  valueColor,
  onClick,
}: {
  label: string;
  value: number;
  valueColor?: string;
  onClick?: () => void;
}) {
  const body = (
    <>
      <div className={value} style={valueColor ? { color: valueColor } : undefined}>
        {figure}
      </div>
      <div className={label}>{caption}</div>
    </>
  );
  const box =
    "block w-full text-left py-4 px-4.5 bg-surface border border-line rounded-card text-fg";
  if (!onClick)
    return (
      <div className={box} data-testid="stat-card">
        {body}
      </div>
    );
  return (
    <Button
      variant="bare"
      onClick={onClick}
      data-testid="stat-card"
      className={cx(box, "cursor-pointer hover:bg-elevated hover:border-line-strong")}
    >
      {body}
    </Button>
  );
}
