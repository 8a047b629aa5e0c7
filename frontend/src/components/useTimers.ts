import { useCallback, useEffect, useRef } from "react";

// Named one-shot timers for the short-lived marks of a screen ("Saved ✓" for a few seconds).
// Starting a name again restarts its time; every timer is cancelled when the screen goes away, so
// none sets the state of a screen that is no longer shown.
export function useTimers(): (name: string, ms: number, run: () => void) => void {
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const running = timers.current;
    return () => {
      running.forEach(clearTimeout);
      running.clear();
    };
  }, []);
  return useCallback((name, ms, run) => {
    const running = timers.current;
    const earlier = running.get(name);
    if (earlier !== undefined) clearTimeout(earlier);
    running.set(
      name,
      setTimeout(() => {
        running.delete(name);
        run();
      }, ms),
    );
  }, []);
}
