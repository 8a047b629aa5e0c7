import { useEffect, useRef, type ReactNode } from "react";
import { HelpMenu } from "../components/HelpMenu";
import { useNavigationStore } from "../stores/navigationStore";
import { renderPage, screenOf } from "./screens";
import { Sidebar } from "./Sidebar";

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
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={!enabled}
      onClick={onClick}
      style={{
        width: 28,
        height: 28,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        background: "transparent",
        border: "none",
        borderRadius: 6,
        color: enabled ? "#8A9BA8" : "#5C7080",
        opacity: enabled ? 1 : 0.6,
        cursor: enabled ? "pointer" : "default",
      }}
    >
      {children}
    </button>
  );
}

const chevron = (d: string) => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2">
    <path d={d} />
  </svg>
);

// The application frame: sidebar, top bar, optional update strip and the page area.
export function Frame({ banner }: { banner?: ReactNode }) {
  const currentPage = useNavigationStore((s) => s.currentPage);
  const currentClient = useNavigationStore((s) => s.currentClient);
  const canGoBack = useNavigationStore((s) => s.canGoBack);
  const canGoForward = useNavigationStore((s) => s.canGoForward);
  const navigateBack = useNavigationStore((s) => s.navigateBack);
  const navigateForward = useNavigationStore((s) => s.navigateForward);
  const mainArea = useRef<HTMLElement>(null);

  useEffect(() => {
    mainArea.current?.scrollTo?.({ top: 0 });
  }, [currentPage.page]);

  const showClient = currentClient !== null && screenOf(currentPage.page)?.showsClient === true;

  return (
    <div style={{ display: "flex", height: "100vh", overflow: "hidden", background: "#1E2A32" }}>
      <Sidebar />
      <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column" }}>
        <header
          style={{
            height: 40,
            flexShrink: 0,
            display: "flex",
            alignItems: "center",
            justifyContent: "space-between",
            padding: "0 12px",
            borderBottom: "1px solid #3A4F5C",
          }}
        >
          <div style={{ display: "flex", gap: 4 }}>
            <NavButton title="Back" enabled={canGoBack} onClick={navigateBack}>
              {chevron("M15 18l-6-6 6-6")}
            </NavButton>
            <NavButton title="Forward" enabled={canGoForward} onClick={navigateForward}>
              {chevron("M9 18l6-6-6-6")}
            </NavButton>
          </div>
          <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
            {showClient && (
              <>
                <span
                  data-testid="top-bar-client"
                  style={{
                    fontWeight: 700,
                    fontSize: 14,
                    maxWidth: 200,
                    overflow: "hidden",
                    textOverflow: "ellipsis",
                    whiteSpace: "nowrap",
                  }}
                >
                  {currentClient.name}
                </span>
                {currentClient.logo && (
                  <img
                    src={currentClient.logo}
                    alt={`${currentClient.name} logo`}
                    style={{ maxWidth: 120, maxHeight: 28 }}
                  />
                )}
              </>
            )}
            <HelpMenu />
          </div>
        </header>
        {banner}
        <main ref={mainArea} style={{ flex: 1, overflowY: "auto" }}>
          {renderPage(currentPage)}
        </main>
      </div>
    </div>
  );
}
