import type { ButtonHTMLAttributes, HTMLAttributes } from "react";
import { cx } from "../lib/classNames";
import { useSingleFlight } from "./singleFlight";

// A bordered box on the given surface.
export function Card({
  tone = "surface",
  className,
  ...rest
}: HTMLAttributes<HTMLDivElement> & { tone?: "page" | "surface" }) {
  return (
    <div
      className={cx(
        "rounded-card border border-line",
        tone === "page" ? "bg-page" : "bg-surface",
        className,
      )}
      {...rest}
    />
  );
}

// A card to choose: it lifts to the surface with an accent border under the mouse or the focus.
export function CardButton({
  type = "button",
  className,
  onClick,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement>) {
  const flight = useSingleFlight(onClick);
  return (
    <button
      type={type}
      onClick={flight.onClick}
      className={cx(
        "block w-full text-left rounded-card border border-line bg-page text-fg cursor-pointer",
        "hover:bg-surface hover:border-accent focus:bg-surface focus:border-accent outline-none",
        className,
      )}
      {...rest}
    />
  );
}
