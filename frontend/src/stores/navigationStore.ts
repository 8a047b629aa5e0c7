import { create } from "zustand";
import type { Client, Engagement, Scan } from "../lib/records";

export type PageKey =
  | "dashboard"
  | "home"
  | "client"
  | "engagement"
  | "findings"
  | "finding-detail"
  | "triage"
  | "email-queue"
  | "finding-library"
  | "report"
  | "report-library"
  | "report-history"
  | "settings"
  | "configuration";

export interface PageDescriptor {
  page: PageKey | string;
  clientId?: string;
  engagementId?: string;
  scanId?: string;
  initialFilter?: string;
  findingId?: string;
}

export interface Selections {
  currentClient: Client | null;
  currentEngagement: Engagement | null;
  currentScan: Scan | null;
  findingsClient: Client | null;
  findingsEngagement: Engagement | null;
  findingsScan: Scan | null;
  reportClient: Client | null;
  reportEngagement: Engagement | null;
  reportScan: Scan | null;
  triageClient: Client | null;
  triageEngagement: Engagement | null;
  triageScan: Scan | null;
}

export interface NavSnapshot extends Selections {
  page: PageDescriptor;
}

export interface SelectedTemplate {
  id: string;
  name: string;
  templateType: string;
}

export interface NavigationState extends Selections {
  currentPage: PageDescriptor;
  navBackStack: NavSnapshot[];
  navForwardStack: NavSnapshot[];
  canGoBack: boolean;
  canGoForward: boolean;
  showFindingsScanSelector: boolean;
  showReportScanSelector: boolean;
  showTriageScanSelector: boolean;
  findingsSearchTerm: string;
  findingsSeverityFilter: string;
  findingsStatusFilter: string;
  triageSearchTerm: string;
  triageStatusFilter: string;
  findingNavList: string[];
  findingNavSource: "findings" | "triage";
  findingNavScanId: string;
  selectedTemplate: SelectedTemplate | null;

  navigateTo: (page: PageDescriptor) => void;
  navigateBack: () => void;
  navigateForward: () => void;

  setCurrentClient: (value: Client | null) => void;
  setCurrentEngagement: (value: Engagement | null) => void;
  setCurrentScan: (value: Scan | null) => void;
  setFindingsClient: (value: Client | null) => void;
  setFindingsEngagement: (value: Engagement | null) => void;
  setFindingsScan: (value: Scan | null) => void;
  setReportClient: (value: Client | null) => void;
  setReportEngagement: (value: Engagement | null) => void;
  setReportScan: (value: Scan | null) => void;
  setTriageClient: (value: Client | null) => void;
  setTriageEngagement: (value: Engagement | null) => void;
  setTriageScan: (value: Scan | null) => void;
  setShowFindingsScanSelector: (value: boolean) => void;
  setShowReportScanSelector: (value: boolean) => void;
  setShowTriageScanSelector: (value: boolean) => void;
  setFindingsSearchTerm: (value: string) => void;
  setFindingsSeverityFilter: (value: string) => void;
  setFindingsStatusFilter: (value: string) => void;
  setTriageSearchTerm: (value: string) => void;
  setTriageStatusFilter: (value: string) => void;
  setFindingNavList: (list: string[], source: "findings" | "triage", scanId: string) => void;
  setSelectedTemplate: (value: SelectedTemplate | null) => void;
}

export const historyLimit = 20;

const noSelections: Selections = {
  currentClient: null,
  currentEngagement: null,
  currentScan: null,
  findingsClient: null,
  findingsEngagement: null,
  findingsScan: null,
  reportClient: null,
  reportEngagement: null,
  reportScan: null,
  triageClient: null,
  triageEngagement: null,
  triageScan: null,
};

const selectionKeys = Object.keys(noSelections) as (keyof Selections)[];

function snapshot(state: NavigationState): NavSnapshot {
  const taken = { page: state.currentPage } as NavSnapshot;
  for (const key of selectionKeys) (taken as unknown as Record<string, unknown>)[key] = state[key];
  return taken;
}

function restore(entry: NavSnapshot): Partial<NavigationState> {
  const restored: Partial<NavigationState> = { currentPage: entry.page };
  for (const key of selectionKeys) (restored as Record<string, unknown>)[key] = entry[key];
  return restored;
}

function pushLimited(stack: NavSnapshot[], entry: NavSnapshot): NavSnapshot[] {
  return [...stack, entry].slice(-historyLimit);
}

export function initialNavigationState() {
  return {
    ...noSelections,
    currentPage: { page: "dashboard" } as PageDescriptor,
    navBackStack: [] as NavSnapshot[],
    navForwardStack: [] as NavSnapshot[],
    canGoBack: false,
    canGoForward: false,
    showFindingsScanSelector: false,
    showReportScanSelector: false,
    showTriageScanSelector: false,
    findingsSearchTerm: "",
    findingsSeverityFilter: "",
    findingsStatusFilter: "all",
    triageSearchTerm: "",
    triageStatusFilter: "all",
    findingNavList: [] as string[],
    findingNavSource: "findings" as const,
    findingNavScanId: "",
    selectedTemplate: null as SelectedTemplate | null,
  };
}

export const useNavigationStore = create<NavigationState>()((set) => {
  const setter =
    <K extends keyof NavigationState>(key: K) =>
    (value: NavigationState[K]) =>
      set({ [key]: value } as Partial<NavigationState>);
  return {
    ...initialNavigationState(),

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
          ...restore(entry),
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
          ...restore(entry),
          navBackStack,
          navForwardStack,
          canGoBack: navBackStack.length > 0,
          canGoForward: navForwardStack.length > 0,
        };
      }),

    setCurrentClient: setter("currentClient"),
    setCurrentEngagement: setter("currentEngagement"),
    setCurrentScan: setter("currentScan"),
    setFindingsClient: setter("findingsClient"),
    setFindingsEngagement: setter("findingsEngagement"),
    setFindingsScan: setter("findingsScan"),
    setReportClient: setter("reportClient"),
    setReportEngagement: setter("reportEngagement"),
    setReportScan: setter("reportScan"),
    setTriageClient: setter("triageClient"),
    setTriageEngagement: setter("triageEngagement"),
    setTriageScan: setter("triageScan"),
    setShowFindingsScanSelector: setter("showFindingsScanSelector"),
    setShowReportScanSelector: setter("showReportScanSelector"),
    setShowTriageScanSelector: setter("showTriageScanSelector"),
    setFindingsSearchTerm: setter("findingsSearchTerm"),
    setFindingsSeverityFilter: setter("findingsSeverityFilter"),
    setFindingsStatusFilter: setter("findingsStatusFilter"),
    setTriageSearchTerm: setter("triageSearchTerm"),
    setTriageStatusFilter: setter("triageStatusFilter"),
    setFindingNavList: (findingNavList, findingNavSource, findingNavScanId) =>
      set({ findingNavList, findingNavSource, findingNavScanId }),
    setSelectedTemplate: setter("selectedTemplate"),
  };
});

// The store itself, for code outside React; screens use the hook.
export const navigationStore = useNavigationStore;

// Tests begin each case as a fresh page load would.
export function resetNavigationStore(): void {
  useNavigationStore.setState(initialNavigationState());
}
