import type { QueryClient } from "@tanstack/react-query";
import type { ComponentType } from "react";
import {
  PageEntry,
  areaSelectionOf,
  type AreaSelection,
  type NavigationState,
  type PageDescriptor,
  type PageKey,
  type ScanArea,
  type ScreenProps,
  type SelectedTemplate,
} from "../stores/navigationStore";
import { clientDeletedText, scanDeletedText } from "../components/DeletedScope";
import type { IconName } from "../components/Icon";
import {
  ClientPage,
  type NewEngagementDialogComponent,
} from "../features/clients/pages/ClientPage";
import { ClientsPage } from "../features/clients/pages/ClientsPage";
import { DashboardPage } from "../features/dashboard/pages/DashboardPage";
import { NewEngagementDialog } from "../features/engagements/components/EngagementDialogs";
import { EmailQueuePage } from "../features/email/pages/EmailQueuePage";
import {
  EngagementPage,
  type ComparisonViewProps,
} from "../features/engagements/pages/EngagementPage";
import { AddAssigneeDialog } from "../features/findings/components/AddAssigneeDialog";
import { FindingDetailPage } from "../features/findings/pages/FindingDetailPage";
import { FindingsPage } from "../features/findings/pages/FindingsPage";
import { exportLibraryCsv } from "../features/library/api/libraryCsv";
import { AddFromLibraryDialog } from "../features/library/components/AddFromLibraryDialog";
import { FindingLibraryPage } from "../features/library/pages/FindingLibraryPage";
import { templateDeleted } from "../features/reports/api/reports";
import { GenerateReportPage } from "../features/reports/pages/GenerateReportPage";
import { ReportHistoryPage } from "../features/reports/pages/ReportHistoryPage";
import { ReportLibraryPage } from "../features/reports/pages/ReportLibraryPage";
import { ReportPreview } from "../features/reports/components/ReportPreview";
import { composeEngagementDashboard } from "../features/reports/documents/engagementDashboard";
import { composeScanComparisonReport } from "../features/reports/documents/scanComparisonReport";
import { ScanComparisonView } from "../features/scans/components/ScanComparisonView";
import { ScansSection } from "../features/scans/components/ScansSection";
import { ConfigurationPage } from "../features/settings/pages/ConfigurationPage";
import { FirmSettingsPage } from "../features/settings/pages/FirmSettingsPage";
import { exportTriageCsv } from "../features/triage/api/triageCsv";
import { TriagePage } from "../features/triage/pages/TriagePage";
import { SecuritySection } from "../features/vault/components/SecuritySection";

// The one list of screens: for each page key its title, its sidebar entry and its component.
// Adding a screen means adding its entry here and its component under features/<area>/pages.

export type { ScreenProps };

export const navSections = [
  { id: "workspace", caption: "Workspace" },
  { id: "vulnerabilities", caption: "Vulnerabilities" },
  { id: "reporting", caption: "Reporting" },
  { id: "system", caption: "System" },
] as const;

export interface NavEntry {
  section: (typeof navSections)[number]["id"];
  label: string;
  icon: IconName;
  // Place within the section, smallest first.
  order: number;
  // What a click does, given the data read so far; without it the click shows this screen.
  open?: (nav: NavigationState, queries?: QueryClient) => void;
}

// What is deleted of a page's subject: its client (and all of it with it), its engagement (and its
// scans with it), its scan, or the template it works with.
export type Gone = "client" | "engagement" | "scan" | "template";

// What a page is about, read from its own history entry (the selections it was opened with, which
// Back and Forward put back): the frame names its client in the top bar and the sidebar's context,
// and once any of it was deleted shows the sentence for what is gone in the page's place.
export interface Subject {
  of: (nav: NavigationState) => AreaSelection;
  // The template of the entry, for a page that works with one; none for the built-in default.
  template?: (nav: NavigationState) => SelectedTemplate | null;
  deleted: Record<Exclude<Gone, "template">, string> & { template?: string };
  // A page of one area's scan offers that area's picker beside the sentence.
  area?: ScanArea;
}

export interface Screen {
  title: string;
  subject?: Subject;
  component: ComponentType<ScreenProps>;
  // The screen's own sidebar entry.
  nav?: NavEntry;
  // A screen without an entry of its own lights up this screen's entry instead.
  navUnder?: string;
  // The top bar names the current client on this screen.
  showsClient?: boolean;
}

// "All Findings" reopens the findings of the scan chosen last, or asks for one. A scan chosen
// earlier becomes current again: the client browsed since must not stay named in the top bar over
// another client's findings.
function openFindings(nav: NavigationState) {
  const { currentPage: here, findingsClient: client, findingsEngagement: engagement } = nav;
  const scan = nav.findingsScan;
  if (here.page === "findings")
    nav.navigateTo({
      page: "findings",
      clientId: here.clientId,
      engagementId: here.engagementId,
      scanId: here.scanId,
    });
  else if (client && engagement && scan) nav.openScan("findings", client, engagement, scan);
  else nav.setShowFindingsScanSelector(true);
}

// Triage shows its page and, without a scan, its picker over it.
function openTriage(nav: NavigationState) {
  if (nav.currentPage.page === "triage") return;
  nav.navigateTo({ page: "triage" });
  if (!nav.triageScan) nav.setShowTriageScanSelector(true);
}

// A report goes on without a template that was deleted since it was chosen: with the built-in one,
// which the page's template card offers to change.
export function forgetDeletedTemplate(nav: NavigationState, queries: QueryClient | undefined) {
  if (!queries || !templateDeleted(queries, nav.selectedTemplate)) return false;
  nav.setSelectedTemplate(null);
  return true;
}

// Generate Report needs a scan: the one chosen last (current again, as for "All Findings"), or one
// chosen in its picker. A template deleted since it was chosen is dropped, and the page opens fresh.
function openReport(nav: NavigationState, queries?: QueryClient) {
  if (!forgetDeletedTemplate(nav, queries) && nav.currentPage.page === "report") return;
  const { reportClient: client, reportEngagement: engagement, reportScan: scan } = nav;
  if (client && engagement && scan) nav.openScan("report", client, engagement, scan);
  else if (scan) nav.navigateTo({ page: "report", scanId: scan.id });
  else nav.setShowReportScanSelector(true);
}

function openEmailQueue(nav: NavigationState) {
  if (nav.currentPage.page !== "email-queue") nav.navigateTo({ page: "email-queue" });
}

// The configuration page with the vault's card for the master password and the backup code.
function ConfigurationScreen() {
  return <ConfigurationPage securitySection={<SecuritySection />} />;
}

// The client page offers "+ New Engagement" with the engagements area's dialog, handed in here.
const newEngagementDialog: NewEngagementDialogComponent = NewEngagementDialog;

function ClientScreen() {
  return <ClientPage NewEngagementDialog={newEngagementDialog} />;
}

// The engagement page with the scans block and the comparison of the scans area, and the dashboard
// document and the preview of the reports area.
function EngagementScreen() {
  return (
    <EngagementPage
      scansSection={(client, engagement, onViewComparison) => (
        <ScansSection
          client={client}
          engagement={engagement}
          onViewComparison={onViewComparison}
          AddFromLibraryDialog={AddFromLibraryDialog}
        />
      )}
      comparisonView={(props: ComparisonViewProps) => (
        <ScanComparisonView {...props} composeReport={composeScanComparisonReport} />
      )}
      reportPreview={(title, document, onBack) => (
        <ReportPreview reportTitle={title} document={document} onBack={onBack} />
      )}
      composeDashboard={composeEngagementDashboard}
    />
  );
}

// The findings list offers "+ Add from Library" with the library area's dialog.
function FindingsScreen() {
  return <FindingsPage AddFromLibraryDialog={AddFromLibraryDialog} />;
}

// The library screen with the library's CSV export.
function FindingLibraryScreen() {
  return <FindingLibraryPage onExportCsv={exportLibraryCsv} />;
}

// The triage screen with its CSV export and the findings area's Add Assignee dialog.
function TriageScreen() {
  return <TriagePage onExportCsv={exportTriageCsv} AddAssigneeDialog={AddAssigneeDialog} />;
}

const scanSubject = (area: ScanArea): Subject => ({
  of: (nav) => areaSelectionOf(nav, area),
  deleted: { client: clientDeletedText, engagement: scanDeletedText, scan: scanDeletedText },
  area,
});

const none = { engagement: null, scan: null };

const subjects = {
  client: {
    of: (nav) => ({ client: nav.currentClient, ...none }),
    deleted: {
      client: "This client was deleted.",
      engagement: "This client was deleted.",
      scan: "This client was deleted.",
    },
  },
  engagement: {
    of: (nav) => ({ client: nav.currentClient, engagement: nav.currentEngagement, scan: null }),
    deleted: {
      client: "The client of this engagement was deleted.",
      engagement: "This engagement was deleted.",
      scan: "This engagement was deleted.",
    },
  },
  // The finding detail works on the findings area's scan, which Triage sets to its own.
  finding: {
    of: (nav) => areaSelectionOf(nav, "findings"),
    deleted: {
      client: "The client of this finding was deleted.",
      engagement: "The scan of this finding was deleted.",
      scan: "The scan of this finding was deleted.",
    },
  },
} satisfies Record<string, Subject>;

export const screens = {
  dashboard: {
    title: "Dashboard",
    component: DashboardPage,
    nav: { section: "workspace", label: "Dashboard", icon: "grid", order: 1 },
  },
  home: {
    title: "Clients",
    component: ClientsPage,
    nav: { section: "workspace", label: "Clients", icon: "target", order: 2 },
  },
  client: {
    title: "Client",
    component: ClientScreen,
    navUnder: "home",
    showsClient: true,
    subject: subjects.client,
  },
  engagement: {
    title: "Engagement",
    component: EngagementScreen,
    subject: subjects.engagement,
    navUnder: "home",
    showsClient: true,
  },
  findings: {
    title: "All Findings",
    component: FindingsScreen,
    subject: scanSubject("findings"),
    nav: {
      section: "vulnerabilities",
      label: "All Findings",
      icon: "flag",
      order: 1,
      open: openFindings,
    },
    showsClient: true,
  },
  "finding-detail": { title: "Finding", component: FindingDetailPage, subject: subjects.finding },
  triage: {
    title: "Triage",
    component: TriageScreen,
    subject: scanSubject("triage"),
    nav: { section: "vulnerabilities", label: "Triage", icon: "sort", order: 2, open: openTriage },
  },
  "email-queue": {
    title: "Email Queue",
    component: EmailQueuePage,
    nav: {
      section: "vulnerabilities",
      label: "Email Queue",
      icon: "mail",
      order: 3,
      open: openEmailQueue,
    },
  },
  "finding-library": {
    title: "Finding Library",
    component: FindingLibraryScreen,
    nav: { section: "vulnerabilities", label: "Finding Library", icon: "rows", order: 4 },
  },
  report: {
    title: "Generate Report",
    component: GenerateReportPage,
    subject: {
      ...scanSubject("report"),
      template: (nav) => nav.selectedTemplate,
      deleted: {
        ...scanSubject("report").deleted,
        template: "The template of this report was deleted.",
      },
    },
    nav: {
      section: "reporting",
      label: "Generate Report",
      icon: "document",
      order: 1,
      open: openReport,
    },
    showsClient: true,
  },
  "report-library": {
    title: "Report Library",
    component: ReportLibraryPage,
    nav: { section: "reporting", label: "Report Library", icon: "folder", order: 2 },
  },
  "report-history": {
    title: "Report History",
    component: ReportHistoryPage,
    nav: { section: "reporting", label: "Report History", icon: "history", order: 3 },
  },
  settings: {
    title: "Firm",
    component: FirmSettingsPage,
    nav: { section: "system", label: "Firm", icon: "home", order: 1 },
  },
  configuration: {
    title: "Configuration",
    component: ConfigurationScreen,
    nav: { section: "system", label: "Configuration", icon: "gear", order: 2 },
  },
} satisfies Record<string, Screen>;

type ScreenKey = keyof typeof screens;

// The store's page keys are this registry's keys.
declare module "../stores/navigation/types" {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface RegisteredScreens extends Record<ScreenKey, true> {}
}

// The sentence a page says in its place once `gone` of its subject was deleted.
export function deletedText(subject: Subject, gone: Gone): string {
  return subject.deleted[gone] ?? "";
}

// A key the registry does not know shows the clients list.
export const fallbackScreen: PageKey = "home";

export function screenOf(page: string): Screen | undefined {
  return Object.hasOwn(screens, page) ? (screens as Record<string, Screen>)[page] : undefined;
}

// The key of the sidebar entry that is lit while the page shows; none for an unknown key.
export function navKeyOf(page: string): string | undefined {
  const screen = screenOf(page);
  if (!screen) return undefined;
  return screen.nav ? page : screen.navUnder;
}

// The sidebar's sections with their entries in order.
export function navigation(): {
  id: string;
  caption: string;
  entries: { key: PageKey; entry: NavEntry }[];
}[] {
  const all = Object.entries(screens as Record<string, Screen>).flatMap(([key, screen]) =>
    screen.nav ? [{ key: key as PageKey, entry: screen.nav }] : [],
  );
  return navSections.map((section) => ({
    ...section,
    entries: all
      .filter(({ entry }) => entry.section === section.id)
      .sort((a, b) => a.entry.order - b.entry.order),
  }));
}

// The page of one history entry: a component of its own for each entry, so that what the page
// keeps (a preview, an open panel, a message) lives and dies with the entry it was shown for. What it
// keeps with useEntryState stays in the entry, and is there again when Back or Forward shows it.
export function renderPage(descriptor: PageDescriptor, entry = 0) {
  const key = screenOf(descriptor.page) ? descriptor.page : fallbackScreen;
  const screen: Screen = screens[key];
  const Component = screen.component;
  return (
    <PageEntry.Provider key={entry} value={entry}>
      <Component descriptor={descriptor} title={screen.title} />
    </PageEntry.Provider>
  );
}
