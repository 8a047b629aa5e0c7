import { Icon } from "../../../components/Icon";
import { IconButton } from "../../../components/IconButton";
import { cx } from "../../../lib/classNames";

export type Layout = "card" | "list";

const choices: { value: Layout; label: string; icon: "grid" | "list" }[] = [
  { value: "card", label: "Card view", icon: "grid" },
  { value: "list", label: "List view", icon: "list" },
];

// The two buttons that switch a list between cards and lines, the active one highlighted.
export function LayoutToggle({
  layout,
  onChoose,
}: {
  layout: Layout;
  onChoose: (layout: Layout) => void;
}) {
  return (
    <div className="flex gap-0.5 border border-line rounded-control p-0.5">
      {choices.map(({ value, label, icon }) => (
        <IconButton
          key={value}
          label={label}
          title={label}
          aria-pressed={layout === value}
          onClick={() => onChoose(value)}
          className={cx(
            "p-1.5 rounded-control",
            layout === value ? "bg-active text-fg" : "text-fg-muted hover:text-fg",
          )}
        >
          <Icon name={icon} size={14} />
        </IconButton>
      ))}
    </div>
  );
}
