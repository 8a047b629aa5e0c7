import { useQuery } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import logo from "../assets/orvanta-labs-logo-dark.png";
import { invoke, parseCommandJson } from "../lib/commands";
import { queryKeys } from "../lib/queryKeys";
import type { Settings } from "../lib/records";
import { useAppVersion } from "../lib/shell";
import { useNavigationStore, type PageKey } from "../stores/navigationStore";
import { ScanPickerDialog } from "./ScanPickerDialog";

interface NavEntry {
  label: string;
  icon: string;
  activeOn: string[];
  target: PageKey;
}

const sections: { caption: string; items: NavEntry[] }[] = [
  {
    caption: "Workspace",
    items: [
      { label: "Dashboard", icon: "▦", activeOn: ["dashboard"], target: "dashboard" },
      { label: "Clients", icon: "◉", activeOn: ["home", "client", "engagement"], target: "home" },
    ],
  },
  {
    caption: "Vulnerabilities",
    items: [
      { label: "All Findings", icon: "⚑", activeOn: ["findings"], target: "findings" },
      { label: "Triage", icon: "⇅", activeOn: ["triage"], target: "triage" },
      { label: "Email Queue", icon: "✉", activeOn: ["email-queue"], target: "email-queue" },
      {
        label: "Finding Library",
        icon: "▤",
        activeOn: ["finding-library"],
        target: "finding-library",
      },
    ],
  },
  {
    caption: "Reporting",
    items: [
      { label: "Generate Report", icon: "▣", activeOn: ["report"], target: "report" },
      {
        label: "Report Library",
        icon: "▥",
        activeOn: ["report-library"],
        target: "report-library",
      },
      {
        label: "Report History",
        icon: "↺",
        activeOn: ["report-history"],
        target: "report-history",
      },
    ],
  },
  {
    caption: "System",
    items: [
      { label: "Firm", icon: "⌂", activeOn: ["settings"], target: "settings" },
      { label: "Configuration", icon: "⚙", activeOn: ["configuration"], target: "configuration" },
    ],
  },
];

export function NavSectionLabel({ children }: { children: ReactNode }) {
  return (
    <div
      style={{
        fontSize: 12,
        fontWeight: 700,
        textTransform: "uppercase",
        letterSpacing: "0.08em",
        color: "#8A9BA8",
        padding: "14px 16px 6px",
      }}
    >
      {children}
    </div>
  );
}

export function NavItem({
  icon,
  label,
  active,
  onClick,
}: {
  icon: string;
  label: string;
  active: boolean;
  onClick: () => void;
}) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      aria-current={active ? "page" : undefined}
      style={{
        display: "flex",
        alignItems: "center",
        gap: 10,
        width: "100%",
        padding: "7px 16px",
        border: "none",
        borderLeft: `3px solid ${active ? "#1F7A8A" : "transparent"}`,
        background: active ? "#334956" : hover ? "#2C3E4A" : "transparent",
        color: active || hover ? "#ede8e0" : "#8A9BA8",
        fontWeight: active ? 600 : 400,
        fontSize: 13,
        cursor: "pointer",
        textAlign: "left",
      }}
    >
      <span aria-hidden="true" style={{ width: 16, color: active ? "#1F7A8A" : "#5C7080" }}>
        {icon}
      </span>
      {label}
    </button>
  );
}

function ContextLine({
  indent,
  icon,
  text,
  onClick,
}: {
  indent: number;
  icon: string;
  text: string;
  onClick?: () => void;
}) {
  const style = {
    display: "flex",
    gap: 6,
    width: "100%",
    background: "none",
    border: "none",
    color: onClick ? "#ede8e0" : "#8A9BA8",
    fontSize: 12,
    textAlign: "left" as const,
    cursor: onClick ? "pointer" : "default",
    overflow: "hidden",
    whiteSpace: "nowrap" as const,
    textOverflow: "ellipsis",
    padding: "2px 0 2px " + indent + "px",
  };
  const content = (
    <>
      <span aria-hidden="true">{icon}</span>
      <span style={{ overflow: "hidden", textOverflow: "ellipsis" }}>{text}</span>
    </>
  );
  return onClick ? (
    <button type="button" onClick={onClick} style={style}>
      {content}
    </button>
  ) : (
    <div style={style}>{content}</div>
  );
}

export function Sidebar() {
  const nav = useNavigationStore();
  const { currentPage, navigateTo } = nav;
  const page = currentPage.page;
  const { version } = useAppVersion();
  const settings = useQuery({
    queryKey: queryKeys.settings(),
    queryFn: async () => parseCommandJson<Settings>(await invoke("get_settings"), "app settings"),
  });
  const firmLogo = settings.data?.firmLogo || null;
  const firmName = settings.data?.firmName || null;

  // The context box follows the last findings or report page visited.
  const [keptArea, setKeptArea] = useState<"findings" | "report" | null>(null);
  useEffect(() => {
    if (page === "findings" || page === "report") setKeptArea(page);
  }, [page]);
  const area = page === "findings" || page === "report" ? page : keptArea;
  const context =
    area === "findings"
      ? { client: nav.findingsClient, engagement: nav.findingsEngagement, scan: nav.findingsScan }
      : area === "report"
        ? { client: nav.reportClient, engagement: nav.reportEngagement, scan: nav.reportScan }
        : { client: null, engagement: null, scan: null };

  const click = (item: NavEntry) => {
    switch (item.target) {
      case "findings":
        if (page === "findings")
          navigateTo({
            page: "findings",
            clientId: currentPage.clientId,
            engagementId: currentPage.engagementId,
            scanId: currentPage.scanId,
          });
        else if (nav.findingsClient && nav.findingsEngagement && nav.findingsScan)
          navigateTo({
            page: "findings",
            clientId: nav.findingsClient.id,
            engagementId: nav.findingsEngagement.id,
            scanId: nav.findingsScan.id,
          });
        else nav.setShowFindingsScanSelector(true);
        return;
      case "triage":
        if (page === "triage") return;
        navigateTo({ page: "triage" });
        if (!nav.triageScan) nav.setShowTriageScanSelector(true);
        return;
      case "email-queue":
        if (page !== "email-queue") navigateTo({ page: "email-queue" });
        return;
      case "report":
        if (page === "report") return;
        if (nav.reportScan) navigateTo({ page: "report", scanId: nav.reportScan.id });
        else nav.setShowReportScanSelector(true);
        return;
      default:
        navigateTo({ page: item.target });
    }
  };

  return (
    <aside
      style={{
        width: 220,
        minWidth: 220,
        height: "100vh",
        display: "flex",
        flexDirection: "column",
        background: "#232F38",
        borderRight: "1px solid #3A4F5C",
      }}
    >
      <div style={{ padding: 14, borderBottom: "1px solid #3A4F5C" }}>
        {firmLogo ? (
          <div
            style={{
              display: "flex",
              alignItems: "center",
              gap: 10,
              justifyContent: firmName ? "flex-start" : "center",
            }}
          >
            <img
              src={firmLogo}
              alt="Firm logo"
              style={firmName ? { maxWidth: 48, maxHeight: 48 } : { maxWidth: 160, maxHeight: 60 }}
            />
            {firmName && (
              <span
                style={{
                  fontSize: 15,
                  fontWeight: 600,
                  overflow: "hidden",
                  textOverflow: "ellipsis",
                  whiteSpace: "nowrap",
                }}
              >
                {firmName}
              </span>
            )}
          </div>
        ) : (
          <button
            type="button"
            onClick={() => navigateTo({ page: "settings" })}
            style={{
              width: "100%",
              padding: "12px 8px",
              border: "1px dashed #4A6272",
              borderRadius: 8,
              background: "transparent",
              color: "#8A9BA8",
              fontSize: 13,
              cursor: "pointer",
            }}
          >
            Add your firm logo
          </button>
        )}
      </div>
      <nav style={{ flex: 1, overflowY: "auto" }}>
        {sections.map((section) => (
          <div key={section.caption}>
            <NavSectionLabel>{section.caption}</NavSectionLabel>
            {section.items.map((item) => (
              <NavItem
                key={item.label}
                icon={item.icon}
                label={item.label}
                active={item.activeOn.includes(currentPage.page)}
                onClick={() => click(item)}
              />
            ))}
          </div>
        ))}
      </nav>
      {nav.showFindingsScanSelector && (
        <ScanPickerDialog
          onCancel={() => nav.setShowFindingsScanSelector(false)}
          onSelect={(client, engagement, scan) => {
            nav.setFindingsClient(client);
            nav.setFindingsEngagement(engagement);
            nav.setFindingsScan(scan);
            nav.setShowFindingsScanSelector(false);
            navigateTo({
              page: "findings",
              clientId: client.id,
              engagementId: engagement.id,
              scanId: scan.id,
            });
          }}
        />
      )}
      {nav.showReportScanSelector && (
        <ScanPickerDialog
          onCancel={() => nav.setShowReportScanSelector(false)}
          onSelect={(client, engagement, scan) => {
            nav.setReportClient(client);
            nav.setReportEngagement(engagement);
            nav.setReportScan(scan);
            nav.setShowReportScanSelector(false);
            navigateTo({ page: "report", scanId: scan.id });
          }}
        />
      )}
      {nav.showTriageScanSelector && (
        <ScanPickerDialog
          onCancel={() => nav.setShowTriageScanSelector(false)}
          onSelect={(client, engagement, scan) => {
            nav.setTriageClient(client);
            nav.setTriageEngagement(engagement);
            nav.setTriageScan(scan);
            nav.setShowTriageScanSelector(false);
            navigateTo({ page: "triage" });
          }}
        />
      )}
      {(context.client || context.engagement) && (
        <div
          data-testid="current-context"
          style={{ padding: "10px 14px", borderTop: "1px solid #3A4F5C" }}
        >
          <NavSectionLabel>Current Context</NavSectionLabel>
          {context.client && (
            <ContextLine
              indent={0}
              icon="◉"
              text={context.client.name}
              onClick={() => navigateTo({ page: "client", clientId: context.client!.id })}
            />
          )}
          {context.engagement && (
            <ContextLine
              indent={12}
              icon="▸"
              text={context.engagement.name}
              onClick={() =>
                navigateTo({
                  page: "engagement",
                  clientId: context.client?.id ?? "",
                  engagementId: context.engagement!.id,
                })
              }
            />
          )}
          {context.scan && <ContextLine indent={24} icon="▹" text={context.scan.name} />}
        </div>
      )}
      <div
        style={{
          display: "flex",
          alignItems: "center",
          gap: 10,
          padding: 12,
          borderTop: "1px solid #3A4F5C",
        }}
      >
        <img
          src={logo}
          alt="OrvantaReport"
          title="Go to Dashboard"
          width={44}
          height={44}
          onClick={() => navigateTo({ page: "dashboard" })}
          style={{ borderRadius: 10, cursor: "pointer" }}
        />
        <div>
          <div style={{ fontSize: 14, fontWeight: 700 }}>OrvantaReport</div>
          <div data-testid="app-version" style={{ fontSize: 12, color: "#5C7080" }}>
            {version ? `v${version}` : ""}
          </div>
        </div>
      </div>
    </aside>
  );
}
