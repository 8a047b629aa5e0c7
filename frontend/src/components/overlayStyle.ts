import type { CSSProperties } from "react";

// The dimmed, full-window layer behind a dialog, centring what it holds.
export function overlayStyle(zIndex = 1000, dim = 0.75): CSSProperties {
  return {
    position: "fixed",
    inset: 0,
    background: `rgba(0,0,0,${dim})`,
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    zIndex,
  };
}
