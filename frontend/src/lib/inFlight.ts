import type { Mutation, QueryClient } from "@tanstack/react-query";
import { watchCalls } from "./invoke";

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { then?: unknown }).then === "function"
  );
}

// Resolves once the mutation is no longer pending.
function settled(client: QueryClient, mutation: Mutation<unknown, Error, unknown, unknown>) {
  return new Promise<void>((resolve) => {
    const cache = client.getMutationCache();
    const check = () => {
      if (mutation.state.status === "pending") return false;
      unsubscribe();
      resolve();
      return true;
    };
    const unsubscribe = cache.subscribe(() => void check());
    // A mutation removed from the cache sends no further news.
    if (!check() && !cache.getAll().includes(mutation)) {
      unsubscribe();
      resolve();
    }
  });
}

// Runs a handler and gives back what it started: the promise it returned, the back-end calls it
// made and the mutations it began, all at once; null when it started nothing that goes on.
export function runWatched(
  client: QueryClient | undefined,
  run: () => unknown,
): Promise<unknown> | null {
  const begun: Mutation<unknown, Error, unknown, unknown>[] = [];
  const unsubscribe = client?.getMutationCache().subscribe((event) => {
    if (event.type === "added") begun.push(event.mutation);
  });
  let watched: ReturnType<typeof watchCalls<unknown>>;
  try {
    watched = watchCalls(run);
  } finally {
    unsubscribe?.();
  }
  const work: PromiseLike<unknown>[] = [...watched.calls];
  if (isThenable(watched.value)) work.push(watched.value);
  if (client) for (const mutation of begun) work.push(settled(client, mutation));
  if (work.length === 0) return null;
  // A failure is its handler's to show; here it only ends the wait.
  return Promise.allSettled(work);
}
