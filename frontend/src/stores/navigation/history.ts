import { keptClient, selectionKeys } from "./selections";
import type { SliceCreator } from "./slice";
import type { DataOf, HistorySlice, NavigationState, NavSnapshot } from "./types";

export const historyLimit = 20;

export const initialHistory = (): DataOf<HistorySlice> => ({
  currentPage: { page: "dashboard" },
  navBackStack: [],
  navForwardStack: [],
  canGoBack: false,
  canGoForward: false,
});

// Filters, picker flags and hand-overs are never part of an entry: going back keeps their values.
function snapshot(state: NavigationState): NavSnapshot {
  const taken = { page: state.currentPage } as NavSnapshot;
  for (const key of selectionKeys) (taken as unknown as Record<string, unknown>)[key] = state[key];
  return taken;
}

function restore(entry: NavSnapshot, state: NavigationState): Partial<NavigationState> {
  const restored: Partial<NavigationState> = { currentPage: entry.page };
  for (const key of selectionKeys) (restored as Record<string, unknown>)[key] = entry[key];
  restored.currentClient = keptClient(state.currentClient, entry.currentClient);
  return restored;
}

function pushLimited(stack: NavSnapshot[], entry: NavSnapshot): NavSnapshot[] {
  return [...stack, entry].slice(-historyLimit);
}

export const createHistorySlice: SliceCreator<HistorySlice> = (set) => ({
  ...initialHistory(),

  navigateTo: (page) =>
    set((state) => ({
      navBackStack: pushLimited(state.navBackStack, snapshot(state)),
      currentPage: page,
      navForwardStack: [],
      canGoBack: true,
      canGoForward: false,
    })),

  navigateBack: () =>
    set((state) => {
      const entry = state.navBackStack.at(-1);
      if (!entry) return {};
      const navBackStack = state.navBackStack.slice(0, -1);
      const navForwardStack = pushLimited(state.navForwardStack, snapshot(state));
      return {
        ...restore(entry, state),
        navBackStack,
        navForwardStack,
        canGoBack: navBackStack.length > 0,
        canGoForward: navForwardStack.length > 0,
      };
    }),

  navigateForward: () =>
    set((state) => {
      const entry = state.navForwardStack.at(-1);
      if (!entry) return {};
      const navForwardStack = state.navForwardStack.slice(0, -1);
      const navBackStack = pushLimited(state.navBackStack, snapshot(state));
      return {
        ...restore(entry, state),
        navBackStack,
        navForwardStack,
        canGoBack: navBackStack.length > 0,
        canGoForward: navForwardStack.length > 0,
      };
    }),
});
