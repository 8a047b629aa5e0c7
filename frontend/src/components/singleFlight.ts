import { useContext, useEffect, useRef, useState, type SyntheticEvent } from "react";
import { QueryClientContext } from "@tanstack/react-query";
import { runWatched } from "../lib/inFlight";

// One action per intent, for everything a click or key sets off: the click that ends a double
// click is no intent of its own, and while what the last click started still runs (the promise the
// handler returned, the back-end calls and the mutations it began) a further click, key or Enter is
// ignored. `busy` is true meanwhile.
export function useSingleFlight<E extends SyntheticEvent<Element, MouseEvent>>(
  handler: ((event: E) => unknown) | undefined,
): { onClick: ((event: E) => void) | undefined; busy: boolean } {
  const client = useContext(QueryClientContext);
  const running = useRef(false);
  const mounted = useRef(true);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  if (!handler) return { onClick: undefined, busy };
  const onClick = (event: E) => {
    if (event.nativeEvent.detail > 1 || running.current) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    const work = runWatched(client, () => handler(event));
    if (!work) return;
    running.current = true;
    setBusy(true);
    void work.then(() => {
      running.current = false;
      if (mounted.current) setBusy(false);
    });
  };
  return { onClick, busy };
}
