import { createContext } from "react";
import type { NavSnapshot } from "./types";

// What the pages keep of their own in each history entry (an open preview, an open panel, a tab),
// by the entry's number and a name the page gives it. Back and Forward show a page with what it kept;
// an entry's values go with the entry, once it leaves the history.
export type EntryStates = Record<number, Record<string, unknown>>;

// The number of the entry a page is shown for; the frame provides it around each page.
export const PageEntry = createContext(0);

// The values of the entries still in the history: the one shown and those Back and Forward reach.
export function liveEntryStates(
  states: EntryStates,
  current: number,
  back: NavSnapshot[],
  forward: NavSnapshot[],
): EntryStates {
  const live: EntryStates = {};
  const reachable = [...back, ...forward].map((e) => e.currentEntry);
  for (const entry of [current, ...reachable]) if (states[entry]) live[entry] = states[entry];
  return live;
}
