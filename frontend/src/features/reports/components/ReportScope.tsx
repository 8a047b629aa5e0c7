import { Fragment, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { EmptyState } from "../../../components/EmptyState";
import { Input } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { navigationStore, type SelectedTemplate } from "../../../stores/navigationStore";
import type { GenerateEvent, ReportMode } from "./generateState";

// What a report covers: the template, one scan or several scans of one engagement.

const nav = () => navigationStore.getState();

// Clears the report's scope and asks for a scan again, on a page of its own, so that the scope shown
// now stays in the entry left behind; the picker sets all three from its pick, whose page takes the
// place of the cleared one in the history.
export function changeScope() {
  nav().navigateTo(
    { page: "report" },
    { reportClient: null, reportEngagement: null, reportScan: null },
    { choosingScan: true },
  );
  nav().setShowReportScanSelector(true);
}

const scanDate = (text: string) => {
  const date = new Date(text);
  return Number.isNaN(date.getTime())
    ? text
    : date.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
};

const smallButton = "py-1.5 px-3 rounded-control text-body";

export function TemplateCard({ template }: { template: SelectedTemplate }) {
  return (
    <Card className="p-4 flex items-center gap-3">
      <span aria-hidden="true" className="text-step">
        📄
      </span>
      <div className="flex-1 min-w-0">
        <div className="text-detail text-fg-muted">Template</div>
        <div className="font-semibold truncate" data-testid="selected-template">
          {template.name}
        </div>
      </div>
      <Button
        variant="outline"
        onClick={() => nav().navigateTo({ page: "report-library" })}
        className={smallButton}
      >
        Change Template
      </Button>
    </Card>
  );
}

export function ModeSwitch({
  mode,
  onMode,
}: {
  mode: ReportMode;
  onMode: (mode: ReportMode) => void;
}) {
  const modeButton = (value: ReportMode, label: string) => (
    <Button
      variant={mode === value ? "primary" : "outline"}
      aria-pressed={mode === value}
      onClick={() => onMode(value)}
      className="py-1.5 px-3.5 rounded-control text-body font-semibold"
    >
      {label}
    </Button>
  );
  return (
    <div className="flex gap-2">
      {modeButton("single", "Single Scan")}
      {modeButton("all", "Multi-Scan")}
    </div>
  );
}

export interface ScanScope {
  client: Client;
  engagement: Engagement;
  scan: Scan;
}

// The names of what the report covers, most specific first, and the button that picks again.
function ScopeLine({ names, change }: { names: string[]; change: string }) {
  return (
    <div className="flex items-center gap-3">
      <div className="flex-1 min-w-0 truncate text-control">
        {names.map((name, index) =>
          index === 0 ? (
            <span key={index} className="font-semibold">
              {name}
            </span>
          ) : (
            <Fragment key={index}>
              <span className="text-fg-muted"> · </span>
              {name}
            </Fragment>
          ),
        )}
      </div>
      <Button variant="outline" onClick={changeScope} className={smallButton}>
        {change}
      </Button>
    </div>
  );
}

export function SingleScanCard({ client, engagement, scan }: ScanScope) {
  return (
    <Card className="p-4">
      <ScopeLine names={[scan.name, engagement.name, client.name]} change="Change Scan" />
    </Card>
  );
}

export function MultiScanCard({
  client,
  engagement,
  listed,
  loaded,
  selected,
  dispatch,
}: {
  client: Client;
  engagement: Engagement;
  listed: Scan[];
  // The engagement's scans have been read (an empty list then says so).
  loaded: boolean;
  selected: string[];
  dispatch: (event: GenerateEvent) => void;
}) {
  const allSelected = listed.length > 0 && selected.length === listed.length;
  return (
    <>
      <Card className="p-4 grid grid-cols-1 gap-3">
        <ScopeLine names={[engagement.name, client.name]} change="Change Engagement" />
        <div className="flex items-center justify-between text-body text-fg-secondary">
          <span>
            Scans included in report ({selected.length} of {listed.length})
          </span>
          {listed.length > 1 && (
            <Button
              variant="link"
              onClick={() =>
                dispatch({ type: "selectAll", ids: allSelected ? [] : listed.map((s) => s.id) })
              }
              className="text-body"
            >
              {allSelected ? "Deselect All" : "Select All"}
            </Button>
          )}
        </div>
        {loaded && listed.length === 0 && (
          <div className="text-body text-fg-muted">No scans found for this engagement.</div>
        )}
        <div className="grid grid-cols-1 gap-1">
          {listed.map((s) => {
            const on = selected.includes(s.id);
            return (
              <label
                key={s.id}
                className={cx(
                  "flex items-center gap-2.5 py-1.5 px-2 rounded-control cursor-pointer hover:bg-elevated",
                  !on && "opacity-50",
                )}
              >
                <Input
                  type="checkbox"
                  checked={on}
                  onChange={() => dispatch({ type: "toggleScan", scanId: s.id })}
                />
                <span className="flex-1 min-w-0 truncate text-control">{s.name}</span>
                <span className="text-detail text-fg-muted">{scanDate(s.createdAt)}</span>
              </label>
            );
          })}
        </div>
      </Card>
      <div className="text-body text-fg-secondary">
        Findings from {allSelected ? "all" : `${selected.length} selected`} scan
        {selected.length === 1 ? "" : "s"} in <strong className="text-fg">{engagement.name}</strong>{" "}
        will be aggregated. Duplicate findings (same plugin ID) are merged — highest severity wins,
        and affected hosts are consolidated.
      </div>
    </>
  );
}

// What stands in place of the working area while the scope is incomplete; null once it is not.
export function scopeEmptyState(
  mode: ReportMode,
  scan: Scan | null,
  engagement: Engagement | null,
): ReactNode {
  if (mode === "single" && !scan && !engagement)
    return (
      <EmptyState
        icon="📋"
        title="No scan loaded"
        subtitle="Open a scan from the Clients page to generate a report"
        action={{ label: "Go to Clients", onClick: () => nav().navigateTo({ page: "home" }) }}
      />
    );
  if (mode === "all" && !engagement)
    return (
      <EmptyState
        icon="📋"
        title="No engagement selected"
        subtitle="Select an engagement to generate a multi-scan report"
        action={{
          label: "Select Engagement",
          onClick: () => nav().setShowReportScanSelector(true),
        }}
      />
    );
  if (mode === "single" && !scan)
    return (
      <EmptyState
        icon="📋"
        title="No scan selected"
        subtitle="Select a scan to generate a single-scan report, or switch to All Scans mode"
        action={{ label: "Select Scan", onClick: () => nav().setShowReportScanSelector(true) }}
      />
    );
  return null;
}
