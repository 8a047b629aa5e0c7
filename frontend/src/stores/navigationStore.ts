import { useCallback, useContext } from "react";
import { create } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { Client, Engagement, Scan } from "../lib/records";
import { createFiltersSlice, initialFilters } from "./navigation/filters";
import { PageEntry } from "./navigation/entryState";
import { createHandOverSlice, initialHandOver } from "./navigation/handOver";
import { createHistorySlice, initialHistory } from "./navigation/history";
import { createPickersSlice, initialPickers } from "./navigation/pickers";
import { createSelectionsSlice, noSelections } from "./navigation/selections";
import type { NavigationState, ScanArea } from "./navigation/types";

export { historyLimit } from "./navigation/history";
export { PageEntry } from "./navigation/entryState";
export type {
  FiltersSlice,
  HandOverSlice,
  HistorySlice,
  NavigationState,
  NavSnapshot,
  PageDescriptor,
  PageKey,
  PickersSlice,
  RegisteredScreens,
  ScanArea,
  ScreenProps,
  SelectedTemplate,
  Selections,
  SelectionsSlice,
} from "./navigation/types";

// The page's one store: navigation and UI state only (records from the back end live in the query
// cache). It is made of slices, one file each under navigation/; the fields keep one flat namespace.
export const useNavigationStore = create<NavigationState>()((...a) => ({
  ...createHistorySlice(...a),
  ...createSelectionsSlice(...a),
  ...createPickersSlice(...a),
  ...createFiltersSlice(...a),
  ...createHandOverSlice(...a),
}));

export function initialNavigationState() {
  return {
    ...noSelections,
    ...initialHistory(),
    ...initialPickers(),
    ...initialFilters(),
    ...initialHandOver(),
  };
}

// The store itself, for code outside React; screens use the hook with a narrow selector.
export const navigationStore = useNavigationStore;

// Tests begin each case as a fresh page load would.
export function resetNavigationStore(): void {
  useNavigationStore.setState(initialNavigationState());
}

// Narrow selectors: a component re-renders only when what it picks changes.

export const useCurrentPage = () => useNavigationStore((s) => s.currentPage);

export interface AreaSelection {
  client: Client | null;
  engagement: Engagement | null;
  scan: Scan | null;
}

const noArea: AreaSelection = { client: null, engagement: null, scan: null };

// The client, engagement and scan that an area works on.
export function areaSelectionOf(s: NavigationState, area: ScanArea | null): AreaSelection {
  switch (area) {
    case "findings":
      return { client: s.findingsClient, engagement: s.findingsEngagement, scan: s.findingsScan };
    case "report":
      return { client: s.reportClient, engagement: s.reportEngagement, scan: s.reportScan };
    case "triage":
      return { client: s.triageClient, engagement: s.triageEngagement, scan: s.triageScan };
    case null:
      return noArea;
  }
}

export function useAreaSelection(area: ScanArea | null): AreaSelection {
  return useNavigationStore(useShallow((s) => areaSelectionOf(s, area)));
}

type Setter<T> = (value: T | ((old: T) => T)) => void;

// A value a page keeps in its own history entry, as `useState` keeps one in the component: the page
// shown again by Back or Forward finds it as it was left, and a new entry of the same page starts
// from `initial`.
export function useEntryState<T>(name: string, initial: T): [T, Setter<T>] {
  const entry = useContext(PageEntry);
  const kept = useNavigationStore((s) => s.entryStates[entry]?.[name]);
  const value = kept === undefined ? initial : (kept as T);
  const setValue = useCallback<Setter<T>>(
    (next) => {
      const state = useNavigationStore.getState();
      const own = state.entryStates[entry] ?? {};
      const old = (own[name] === undefined ? initial : own[name]) as T;
      const now = typeof next === "function" ? (next as (old: T) => T)(old) : next;
      state.setEntryState(entry, { ...own, [name]: now });
    },
    // The initial value counts only while nothing is kept, as with `useState`.
    [entry, name],
  );
  return [value, setValue];
}
