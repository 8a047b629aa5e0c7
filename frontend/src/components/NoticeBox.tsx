import type { ReactNode } from "react";
import { cx } from "../lib/classNames";
import { Icon } from "./Icon";

const tones = {
  success: "bg-success-bg border-green-800 text-green-400",
  warning: "bg-warning/10 border-warning/35 text-amber-400",
  error: "bg-error-bg border-error-line text-red-400",
};

// A boxed message of a settings card: done (with a check mark), a warning (with a triangle) or a
// failure.
export function NoticeBox({
  tone,
  className,
  children,
}: {
  tone: keyof typeof tones;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div
      role={tone === "error" ? "alert" : "status"}
      className={cx(
        "flex items-start gap-2 py-2.5 px-3 rounded-card border text-[13px]",
        tones[tone],
        className,
      )}
    >
      {tone === "success" && <Icon name="check" size={16} className="shrink-0 mt-px" />}
      {tone === "warning" && <Icon name="warning" size={16} className="shrink-0 mt-px" />}
      <div className="min-w-0 wrap-anywhere">{children}</div>
    </div>
  );
}
