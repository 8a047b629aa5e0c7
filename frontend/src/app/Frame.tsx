import { useEffect, useRef, type ReactNode } from "react";
import { HelpMenu } from "../components/HelpMenu";
import { Icon } from "../components/Icon";
import { IconButton } from "../components/IconButton";
import { DeletedSubject } from "../components/DeletedScope";
import { SendRunNotice } from "../features/email/components/SendRunNotice";
import { navigationStore, useNavigationStore, type ScanArea } from "../stores/navigationStore";
import { useEntryScope } from "./entryScope";
import { deletedText, renderPage, screenOf } from "./screens";
import { Sidebar } from "./Sidebar";

// The scan pickers that a deleted scan page offers beside its sentence.
const pickers: Record<ScanArea, () => void> = {
  findings: () => navigationStore.getState().setShowFindingsScanSelector(true),
  report: () => navigationStore.getState().setShowReportScanSelector(true),
  triage: () => navigationStore.getState().setShowTriageScanSelector(true),
};

// A report whose template was deleted goes on with the template list.
const changeTemplate = () => navigationStore.getState().navigateTo({ page: "report-library" });

function NavButton({
  title,
  enabled,
  onClick,
  children,
}: {
  title: string;
  enabled: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <IconButton
      title={title}
      label={title}
      disabled={!enabled}
      onClick={onClick}
      className="w-7 h-7 flex items-center justify-center rounded-control text-fg-secondary disabled:text-fg-muted disabled:opacity-60 disabled:cursor-default"
    >
      {children}
    </IconButton>
  );
}

// The application frame: sidebar, top bar, optional update strip and the page area.
export function Frame({ banner }: { banner?: ReactNode }) {
  const currentPage = useNavigationStore((s) => s.currentPage);
  const currentEntry = useNavigationStore((s) => s.currentEntry);
  const scope = useEntryScope();
  const canGoBack = useNavigationStore((s) => s.canGoBack);
  const canGoForward = useNavigationStore((s) => s.canGoForward);
  const navigateBack = useNavigationStore((s) => s.navigateBack);
  const navigateForward = useNavigationStore((s) => s.navigateForward);
  const mainArea = useRef<HTMLElement>(null);

  useEffect(() => {
    mainArea.current?.scrollTo?.({ top: 0 });
  }, [currentPage.page]);

  // The top bar names the client of the page's own subject, and none once any of it was deleted.
  const currentClient = scope.gone === null ? scope.client : null;
  const showClient = currentClient !== null && screenOf(currentPage.page)?.showsClient === true;
  const { subject, gone } = scope;

  return (
    <div className="flex h-screen overflow-hidden bg-page">
      <Sidebar />
      <div className="flex-1 min-w-0 flex flex-col">
        <header className="h-10 shrink-0 flex items-center justify-between px-3 border-b border-line">
          <div className="flex gap-1">
            <NavButton title="Back" enabled={canGoBack} onClick={navigateBack}>
              <Icon name="chevron-left" />
            </NavButton>
            <NavButton title="Forward" enabled={canGoForward} onClick={navigateForward}>
              <Icon name="chevron-right" />
            </NavButton>
          </div>
          <div className="flex items-center gap-2.5">
            {showClient && (
              <>
                <span
                  data-testid="top-bar-client"
                  className="font-bold text-control max-w-50 overflow-hidden text-ellipsis whitespace-nowrap"
                >
                  {currentClient.name}
                </span>
                {currentClient.logo && (
                  <img
                    src={currentClient.logo}
                    alt={`${currentClient.name} logo`}
                    className="max-w-30 max-h-7"
                  />
                )}
              </>
            )}
            <HelpMenu />
          </div>
        </header>
        {banner}
        <SendRunNotice />
        <main ref={mainArea} className="flex-1 overflow-y-auto">
          {subject && gone !== null ? (
            <div className="p-6">
              <DeletedSubject
                text={deletedText(subject, gone)}
                onChooseScan={subject.area && pickers[subject.area]}
                onChangeTemplate={gone === "template" ? changeTemplate : undefined}
              />
            </div>
          ) : (
            renderPage(currentPage, currentEntry)
          )}
        </main>
      </div>
    </div>
  );
}
