import { useCallback, useState } from "react";

// State that belongs to one scope, such as the scan a screen shows (a selection of its rows, a
// message about them). It starts again from `initial` whenever the scope changes, so coming back to
// an earlier scope never brings its old state back; a set made while an earlier scope was shown (an
// answer that arrives after the change) is dropped.
export function useScopedState<T>(
  scope: string | null,
  initial: T,
): [T, (next: T | ((current: T) => T)) => void] {
  const [state, setState] = useState({ scope, value: initial });
  if (state.scope !== scope) setState({ scope, value: initial });
  const set = useCallback(
    (next: T | ((current: T) => T)) =>
      setState((current) =>
        current.scope !== scope
          ? current
          : {
              scope,
              value: typeof next === "function" ? (next as (value: T) => T)(current.value) : next,
            },
      ),
    [scope],
  );
  return [state.scope === scope ? state.value : initial, set];
}
