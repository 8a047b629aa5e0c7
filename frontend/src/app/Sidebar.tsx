import { useEffect, useState, type ReactNode } from "react";
import logo from "../assets/orvanta-labs-logo-dark.png";
import { ScanPickerDialog } from "../features/scans/components/ScanPickerDialog";
import { useSettings } from "../features/settings/api/settings";
import { useAppVersion } from "../lib/shell";
import {
  navigationStore,
  useAreaSelection,
  useCurrentPage,
  useNavigationStore,
} from "../stores/navigationStore";
import { navigation, navKeyOf, type NavEntry } from "./screens";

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

// The scan picker of each area while its flag is set; choosing a scan keeps it as the area's
// selection and shows the area's page.
function ScanPickers() {
  const findings = useNavigationStore((s) => s.showFindingsScanSelector);
  const report = useNavigationStore((s) => s.showReportScanSelector);
  const triage = useNavigationStore((s) => s.showTriageScanSelector);
  const nav = navigationStore.getState;
  return (
    <>
      {findings && (
        <ScanPickerDialog
          onCancel={() => nav().setShowFindingsScanSelector(false)}
          onSelect={(client, engagement, scan) => {
            nav().setFindingsClient(client);
            nav().setFindingsEngagement(engagement);
            nav().setFindingsScan(scan);
            nav().setShowFindingsScanSelector(false);
            nav().navigateTo({
              page: "findings",
              clientId: client.id,
              engagementId: engagement.id,
              scanId: scan.id,
            });
          }}
        />
      )}
      {report && (
        <ScanPickerDialog
          onCancel={() => nav().setShowReportScanSelector(false)}
          onSelect={(client, engagement, scan) => {
            nav().setReportClient(client);
            nav().setReportEngagement(engagement);
            nav().setReportScan(scan);
            nav().setShowReportScanSelector(false);
            nav().navigateTo({ page: "report", scanId: scan.id });
          }}
        />
      )}
      {triage && (
        <ScanPickerDialog
          onCancel={() => nav().setShowTriageScanSelector(false)}
          onSelect={(client, engagement, scan) => {
            nav().setTriageClient(client);
            nav().setTriageEngagement(engagement);
            nav().setTriageScan(scan);
            nav().setShowTriageScanSelector(false);
            nav().navigateTo({ page: "triage" });
          }}
        />
      )}
    </>
  );
}

export function Sidebar() {
  const currentPage = useCurrentPage();
  const navigateTo = useNavigationStore((s) => s.navigateTo);
  const page = currentPage.page;
  const { version } = useAppVersion();
  const settings = useSettings();
  const firmLogo = settings.data?.firmLogo || null;
  const firmName = settings.data?.firmName || null;

  // The context box follows the last findings or report page visited.
  const [keptArea, setKeptArea] = useState<"findings" | "report" | null>(null);
  useEffect(() => {
    if (page === "findings" || page === "report") setKeptArea(page);
  }, [page]);
  const area = page === "findings" || page === "report" ? page : keptArea;
  const context = useAreaSelection(area);
  const litKey = navKeyOf(page);

  const click = (key: string, entry: NavEntry) => {
    const nav = navigationStore.getState();
    if (entry.open) entry.open(nav);
    else nav.navigateTo({ page: key as typeof page });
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
        {navigation().map((section) => (
          <div key={section.id}>
            <NavSectionLabel>{section.caption}</NavSectionLabel>
            {section.entries.map(({ key, entry }) => (
              <NavItem
                key={entry.label}
                icon={entry.icon}
                label={entry.label}
                active={key === litKey}
                onClick={() => click(key, entry)}
              />
            ))}
          </div>
        ))}
      </nav>
      <ScanPickers />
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
