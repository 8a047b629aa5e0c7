import type { Client, Engagement, Scan } from "../../lib/records";
import type { EntryStates } from "./entryState";

// The page keys are the keys of the screen registry (app/screens.tsx). The registry adds them to
// this interface, so that the store can name them without importing the frame.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface RegisteredScreens {}
export type PageKey = keyof RegisteredScreens & string;

export interface PageDescriptor {
  page: PageKey;
  clientId?: string;
  engagementId?: string;
  scanId?: string;
  initialFilter?: string;
  findingId?: string;
}

// What the frame hands every screen: the page shown and its title.
export interface ScreenProps {
  descriptor: PageDescriptor;
  title: string;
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

// What a history entry is besides its page's selections.
export interface EntryState {
  // Which entry it is: each step of the history makes a new one, and the frame shows a page anew,
  // with its own state, for each.
  currentEntry: number;
  // The area whose scan the sidebar's context names on a page about no client of its own: the
  // findings, report or triage page shown last.
  contextArea: ScanArea | null;
  // A page of no scan under the picker that Change Scan opened: the pick takes its place in the
  // history, so that Back goes to the scan shown before Change Scan.
  choosingScan: boolean;
}

export interface NavSnapshot extends Selections, EntryState {
  page: PageDescriptor;
  // The template the Generate Report page of the entry works with.
  selectedTemplate: SelectedTemplate | null;
}

// The areas that work on one scan each, with a scan picker of their own.
export type ScanArea = "findings" | "report" | "triage";

export interface SelectedTemplate {
  id: string;
  name: string;
  templateType: string;
}

// The page shown and the way back and forward.
export interface HistorySlice extends EntryState {
  currentPage: PageDescriptor;
  navBackStack: NavSnapshot[];
  navForwardStack: NavSnapshot[];
  canGoBack: boolean;
  canGoForward: boolean;
  // The selections given are those of the page shown next: they are set in the same step, after the
  // entry of the page left behind has been taken, so that it keeps what its page showed.
  navigateTo: (
    page: PageDescriptor,
    selections?: Partial<Selections>,
    entry?: Partial<Pick<EntryState, "choosingScan">>,
  ) => void;
  // An area's page for one scan, which becomes the area's scan and the current one (the top bar
  // names its client); `initialFilter` goes with the findings page.
  openScan: (
    area: ScanArea,
    client: Client,
    engagement: Engagement,
    scan: Scan,
    initialFilter?: string,
  ) => void;
  navigateBack: () => void;
  navigateForward: () => void;
  // What each page keeps of its own, by entry (useEntryState reads and sets it).
  entryStates: EntryStates;
  // Sets the values a page keeps in its entry; nothing once the entry has left the history.
  setEntryState: (entry: number, values: Record<string, unknown>) => void;
}

// The records each area works on; history entries carry a copy of them.
export interface SelectionsSlice extends Selections {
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
}

// Which area's scan picker is open (the sidebar renders the pickers).
export interface PickersSlice {
  showFindingsScanSelector: boolean;
  showReportScanSelector: boolean;
  showTriageScanSelector: boolean;
  setShowFindingsScanSelector: (value: boolean) => void;
  setShowReportScanSelector: (value: boolean) => void;
  setShowTriageScanSelector: (value: boolean) => void;
}

// The search texts and filters of the findings list and the triage screen.
export interface FiltersSlice {
  findingsSearchTerm: string;
  findingsSeverityFilter: string;
  findingsStatusFilter: string;
  triageSearchTerm: string;
  triageStatusFilter: string;
  setFindingsSearchTerm: (value: string) => void;
  setFindingsSeverityFilter: (value: string) => void;
  setFindingsStatusFilter: (value: string) => void;
  setTriageSearchTerm: (value: string) => void;
  setTriageStatusFilter: (value: string) => void;
}

// What one screen hands to the next: the findings the finding detail steps through, and the
// template the report library gives to the Generate Report page.
export interface HandOverSlice {
  findingNavList: string[];
  findingNavSource: "findings" | "triage";
  findingNavScanId: string;
  selectedTemplate: SelectedTemplate | null;
  setFindingNavList: (list: string[], source: "findings" | "triage", scanId: string) => void;
  setSelectedTemplate: (value: SelectedTemplate | null) => void;
}

export type NavigationState = HistorySlice &
  SelectionsSlice &
  PickersSlice &
  FiltersSlice &
  HandOverSlice;

// Only the data of a slice, without its operations.
export type DataOf<Slice> = {
  [K in keyof Slice as Slice[K] extends (...args: never[]) => unknown ? never : K]: Slice[K];
};
