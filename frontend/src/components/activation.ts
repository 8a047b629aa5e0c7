import { useState, type FocusEvent, type KeyboardEvent, type MouseEvent } from "react";

// What makes a row or card that opens something with a click open from the keyboard as well: it
// takes the focus, and Enter or Space on it opens it (keys inside its own controls do not). The
// click that ends a double click opens nothing a second time (nor what lies beneath a dialog that the
// first click closed).
export function opensOnActivation(open: (() => void) | undefined) {
  if (!open) return {};
  return {
    tabIndex: 0,
    onClick: (event: MouseEvent) => {
      if (event.detail > 1) return;
      open();
    },
    onKeyDown: (event: KeyboardEvent) => {
      if (event.target !== event.currentTarget) return;
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      open();
    },
  };
}

// Whether the actions a row or card shows only on demand are shown: while the mouse is over it or
// the focus is inside it (so that Tab reaches them).
export function useShownOnDemand() {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  return {
    shown: hovered || focused,
    props: {
      onMouseEnter: () => setHovered(true),
      onMouseLeave: () => setHovered(false),
      onFocus: () => setFocused(true),
      onBlur: (event: FocusEvent) => {
        const next = event.relatedTarget;
        if (!(next instanceof Node) || !event.currentTarget.contains(next)) setFocused(false);
      },
    },
  };
}
