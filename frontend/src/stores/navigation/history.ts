import { liveEntryStates } from "./entryState";
import { keptClient, scanSelections, selectionKeys } from "./selections";
import type { SliceCreator } from "./slice";
import type {
  DataOf,
  HistorySlice,
  NavigationState,
  NavSnapshot,
  PageDescriptor,
  ScanArea,
} from "./types";

export const historyLimit = 20;

export const initialHistory = (): DataOf<HistorySlice> => ({
  currentPage: { page: "dashboard" },
  navBackStack: [],
  navForwardStack: [],
  canGoBack: false,
  canGoForward: false,
  currentEntry: 0,
  contextArea: null,
  choosingScan: false,
  entryStates: {},
});

let lastEntry = 0;

const isScanArea = (page: string): page is ScanArea =>
  page === "findings" || page === "report" || page === "triage";

// Filters, picker flags and the findings stepped through are never part of an entry: going back
// keeps their values. The template handed to Generate Report is part of its entry.
function snapshot(state: NavigationState): NavSnapshot {
  const taken = {
    page: state.currentPage,
    currentEntry: state.currentEntry,
    contextArea: state.contextArea,
    choosingScan: state.choosingScan,
    selectedTemplate: state.selectedTemplate,
  } as NavSnapshot;
  for (const key of selectionKeys) (taken as unknown as Record<string, unknown>)[key] = state[key];
  return taken;
}

function restore(entry: NavSnapshot, state: NavigationState): Partial<NavigationState> {
  const { page, ...selections } = entry;
  return {
    currentPage: page,
    ...selections,
    currentClient: keptClient(state.currentClient, entry.currentClient),
  };
}

function pushLimited(stack: NavSnapshot[], entry: NavSnapshot): NavSnapshot[] {
  return [...stack, entry].slice(-historyLimit);
}

// The page of an area for one scan.
function scanPage(area: ScanArea, clientId: string, engagementId: string, scanId: string) {
  const pages: Record<ScanArea, PageDescriptor> = {
    findings: { page: "findings", clientId, engagementId, scanId },
    report: { page: "report", scanId },
    triage: { page: "triage" },
  };
  return pages[area];
}

export const createHistorySlice: SliceCreator<HistorySlice> = (set, get) => ({
  ...initialHistory(),

  navigateTo: (page, selections = {}, entry = {}) =>
    set((state) => {
      // The page that waits for a pick gives its place to the page picked.
      const replaced = state.choosingScan && state.currentPage.page === page.page;
      const navBackStack = replaced
        ? state.navBackStack
        : pushLimited(state.navBackStack, snapshot(state));
      const currentEntry = ++lastEntry;
      return {
        navBackStack,
        currentPage: page,
        currentEntry,
        entryStates: liveEntryStates(state.entryStates, currentEntry, navBackStack, []),
        contextArea: isScanArea(page.page) ? page.page : state.contextArea,
        choosingScan: entry.choosingScan ?? false,
        navForwardStack: [],
        canGoBack: navBackStack.length > 0,
        canGoForward: false,
        ...selections,
      };
    }),

  openScan: (area, client, engagement, scan, initialFilter) => {
    const page = scanPage(area, client.id, engagement.id, scan.id);
    if (initialFilter !== undefined) page.initialFilter = initialFilter;
    const selections = scanSelections(area, client, engagement, scan);
    selections.currentClient = keptClient(get().currentClient, client);
    get().navigateTo(page, selections);
  },

  setEntryState: (entry, values) =>
    set((state) => {
      const live =
        entry === state.currentEntry ||
        [...state.navBackStack, ...state.navForwardStack].some((e) => e.currentEntry === entry);
      return live ? { entryStates: { ...state.entryStates, [entry]: values } } : {};
    }),

  navigateBack: () =>
    set((state) => {
      const entry = state.navBackStack.at(-1);
      if (!entry) return {};
      const navBackStack = state.navBackStack.slice(0, -1);
      const navForwardStack = pushLimited(state.navForwardStack, snapshot(state));
      return {
        ...restore(entry, state),
        entryStates: liveEntryStates(
          state.entryStates,
          entry.currentEntry,
          navBackStack,
          navForwardStack,
        ),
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
        entryStates: liveEntryStates(
          state.entryStates,
          entry.currentEntry,
          navBackStack,
          navForwardStack,
        ),
        navBackStack,
        navForwardStack,
        canGoBack: navBackStack.length > 0,
        canGoForward: navForwardStack.length > 0,
      };
    }),
});
