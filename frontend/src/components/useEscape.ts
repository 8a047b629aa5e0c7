import { useEffect, useRef } from "react";

// The handlers of whatever is open and closes on Escape, the latest opened last: one press closes
// only the topmost (the About dialog, not the menu beneath it as well).
const open: { current: () => void }[] = [];

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== "Escape" || event.defaultPrevented) return;
  const top = open[open.length - 1];
  if (!top) return;
  event.preventDefault();
  top.current();
}

// While `handler` is given, Escape calls it (and nothing opened earlier).
export function useEscape(handler: (() => void) | undefined) {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  const active = handler !== undefined;
  useEffect(() => {
    if (!active) return;
    const entry = { current: () => latest.current?.() };
    if (open.length === 0) document.addEventListener("keydown", onKeyDown);
    open.push(entry);
    return () => {
      open.splice(open.indexOf(entry), 1);
      if (open.length === 0) document.removeEventListener("keydown", onKeyDown);
    };
  }, [active]);
}
