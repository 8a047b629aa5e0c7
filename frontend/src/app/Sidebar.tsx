import { useQueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import logo from "../assets/orvanta-labs-logo-dark.png";
import { opensOnActivation } from "../components/activation";
import { Button } from "../components/Button";
import { Icon, type IconName } from "../components/Icon";
import { ScanPickerDialog } from "../features/scans/components/ScanPickerDialog";
import { useSettings } from "../features/settings/api/settings";
import { cx } from "../lib/classNames";
import { useAppVersion } from "../lib/shell";
import {
  navigationStore,
  useCurrentPage,
  useNavigationStore,
  type ScanArea,
} from "../stores/navigationStore";
import { useEntryScope } from "./entryScope";
import { forgetDeletedTemplate, navigation, navKeyOf, type NavEntry } from "./screens";

// The entries fill the width of a scrolling list, which cuts off whatever is drawn outside them: the
// focus ring is drawn inside the entry instead.
const insetFocusRing =
  "focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-accent";

export function NavSectionLabel({ children }: { children: ReactNode }) {
  return (
    <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary pt-3.5 px-4 pb-1.5">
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
  icon: IconName;
  label: string;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <Button
      variant="bare"
      onClick={onClick}
      aria-current={active ? "page" : undefined}
      className={cx(
        "flex items-center gap-2.5 w-full py-1.75 px-4 border-l-3 text-body cursor-pointer text-left",
        insetFocusRing,
        active
          ? "border-l-accent bg-active text-fg font-semibold"
          : "border-l-transparent bg-transparent text-fg-secondary font-normal hover:bg-elevated hover:text-fg",
      )}
    >
      <span
        aria-hidden="true"
        className={cx("w-4 flex justify-center", active ? "text-accent" : "text-fg-muted")}
      >
        <Icon name={icon} size={14} />
      </span>
      {label}
    </Button>
  );
}

const indents = { 0: "pl-0", 12: "pl-3", 24: "pl-6" };

function ContextLine({
  indent,
  icon,
  text,
  onClick,
}: {
  indent: keyof typeof indents;
  icon: IconName;
  text: string;
  onClick?: () => void;
}) {
  const className = cx(
    "flex gap-1.5 w-full bg-transparent border-none text-detail text-left overflow-hidden whitespace-nowrap text-ellipsis pt-0.5 pb-0.5 pr-0",
    indents[indent],
    onClick ? cx("text-fg cursor-pointer", insetFocusRing) : "text-fg-secondary cursor-default",
  );
  const content = (
    <>
      <span aria-hidden="true" className="flex items-center shrink-0">
        <Icon name={icon} size={10} />
      </span>
      <span className="overflow-hidden text-ellipsis">{text}</span>
    </>
  );
  return onClick ? (
    <Button variant="bare" onClick={onClick} className={className}>
      {content}
    </Button>
  ) : (
    <div className={className}>{content}</div>
  );
}

// The scan picker of each area while its flag is set; choosing a scan shows the area's page for it
// (`openScan`), which also makes it the current scan, so that the top bar names the client whose
// findings or report the page shows. The page left behind keeps in its entry what it showed.
function ScanPickers() {
  const findings = useNavigationStore((s) => s.showFindingsScanSelector);
  const report = useNavigationStore((s) => s.showReportScanSelector);
  const triage = useNavigationStore((s) => s.showTriageScanSelector);
  const nav = navigationStore.getState;
  const queries = useQueryClient();
  const picker = (area: ScanArea, close: () => void) => (
    <ScanPickerDialog
      onCancel={close}
      onSelect={(client, engagement, scan) => {
        close();
        if (area === "report") forgetDeletedTemplate(nav(), queries);
        nav().openScan(area, client, engagement, scan);
      }}
    />
  );
  return (
    <>
      {findings && picker("findings", () => nav().setShowFindingsScanSelector(false))}
      {report && picker("report", () => nav().setShowReportScanSelector(false))}
      {triage && picker("triage", () => nav().setShowTriageScanSelector(false))}
    </>
  );
}

// The client, engagement and scan of the entry shown, as they are stored now; nothing once any of
// them was deleted, since nothing named here could be opened.
function CurrentContext() {
  const context = useEntryScope();
  const { client, engagement, scan } = context;
  if (context.gone !== null || (!client && !engagement)) return null;
  const navigateTo = navigationStore.getState().navigateTo;
  return (
    <div data-testid="current-context" className="py-2.5 px-3.5 border-t border-line">
      <NavSectionLabel>Current Context</NavSectionLabel>
      {client && (
        <ContextLine
          indent={0}
          icon="target"
          text={client.name}
          // The client page shows the current client: it becomes the one named here.
          onClick={() =>
            navigateTo({ page: "client", clientId: client.id }, { currentClient: client })
          }
        />
      )}
      {engagement && (
        <ContextLine
          indent={12}
          icon="triangle"
          text={engagement.name}
          // The engagement page shows the current client and engagement, which may still be ones
          // browsed before: they become the ones named here.
          onClick={() =>
            navigateTo(
              { page: "engagement", clientId: client?.id ?? "", engagementId: engagement.id },
              client
                ? { currentClient: client, currentEngagement: engagement }
                : { currentEngagement: engagement },
            )
          }
        />
      )}
      {scan && <ContextLine indent={24} icon="triangle-open" text={scan.name} />}
    </div>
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

  const litKey = navKeyOf(page);

  const queries = useQueryClient();
  const click = (key: string, entry: NavEntry) => {
    const nav = navigationStore.getState();
    if (entry.open) entry.open(nav, queries);
    else nav.navigateTo({ page: key as typeof page });
  };

  return (
    <aside className="w-55 min-w-55 h-screen flex flex-col bg-sidebar border-r border-line">
      <div className="p-3.5 border-b border-line">
        {firmLogo ? (
          <div
            className={cx(
              "flex items-center gap-2.5",
              firmName ? "justify-start" : "justify-center",
            )}
          >
            <img
              src={firmLogo}
              alt="Firm logo"
              className={firmName ? "max-w-12 max-h-12" : "max-w-40 max-h-15"}
            />
            {firmName && (
              <span className="text-item font-semibold overflow-hidden text-ellipsis whitespace-nowrap">
                {firmName}
              </span>
            )}
          </div>
        ) : (
          <Button
            variant="bare"
            onClick={() => navigateTo({ page: "settings" })}
            className="w-full py-3 px-2 border border-dashed border-line-strong rounded-card bg-transparent text-fg-secondary text-body cursor-pointer"
          >
            Add your firm logo
          </Button>
        )}
      </div>
      <nav className="flex-1 overflow-y-auto">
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
      <CurrentContext />
      <div className="flex items-center gap-2.5 p-3 border-t border-line">
        <img
          src={logo}
          alt="OrvantaReport"
          title="Go to Dashboard"
          width={44}
          height={44}
          {...opensOnActivation(() => navigateTo({ page: "dashboard" }))}
          className={cx("rounded-[10px] cursor-pointer", insetFocusRing)}
        />
        <div>
          <div className="text-control font-bold">OrvantaReport</div>
          <div data-testid="app-version" className="text-detail text-fg-muted">
            {version ? `v${version}` : ""}
          </div>
        </div>
      </div>
    </aside>
  );
}
