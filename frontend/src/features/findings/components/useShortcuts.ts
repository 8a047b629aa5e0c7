import { useEffect, useRef } from "react";
import { dialogIsOpen } from "../../../components/DialogFrame";

// Single-key shortcuts on the window: only without Meta, Ctrl or Alt and outside text fields and
// selects, and never while a dialog is open over the page. A key whose action is unavailable falls
// through untouched.
export function useShortcuts(actions: Record<string, (() => void) | null>) {
  const current = useRef(actions);
  current.current = actions;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.metaKey || event.ctrlKey || event.altKey || dialogIsOpen()) return;
      const target = event.target as HTMLElement | null;
      if (target && ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return;
      const action = current.current[event.key.toLowerCase()];
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
