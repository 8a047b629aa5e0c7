import { EmptyState } from "../components/EmptyState";
import type { PageDescriptor } from "../stores/navigationStore";

const pageTitles: Record<string, string> = {
  dashboard: "Dashboard",
  home: "Clients",
  client: "Client",
  engagement: "Engagement",
  findings: "All Findings",
  "finding-detail": "Finding",
  triage: "Triage",
  "email-queue": "Email Queue",
  "finding-library": "Finding Library",
  report: "Generate Report",
  "report-library": "Report Library",
  "report-history": "Report History",
  settings: "Firm",
  configuration: "Configuration",
};

// The screens behind these keys arrive with later versions; until then the frame says so plainly
// instead of showing a screen that does nothing.
function NotYetAvailable({ title }: { title: string }) {
  return (
    <EmptyState
      icon="◔"
      title={`${title} is not available yet`}
      subtitle="This screen is part of a coming version of OrvantaReport."
    />
  );
}

export function renderPage(descriptor: PageDescriptor) {
  // An unknown key shows the clients list.
  const title = pageTitles[descriptor.page] ?? pageTitles.home;
  return <NotYetAvailable title={title} />;
}
