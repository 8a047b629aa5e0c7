import { useEffect, useRef, useState } from "react";
import { documentationUrl, supportMailLink } from "../lib/buildSettings";
import { openUrl, useAppVersion } from "../lib/shell";
import { overlayStyle } from "./overlayStyle";

const menuItem = {
  display: "block",
  width: "100%",
  padding: "8px 14px",
  background: "transparent",
  border: "none",
  color: "#ede8e0",
  fontSize: 13,
  textAlign: "left",
  cursor: "pointer",
} as const;

export function HelpMenu() {
  const [open, setOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const { version } = useAppVersion();
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !menu.current?.contains(target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  useEffect(() => {
    if (!aboutOpen) return;
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setAboutOpen(false);
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [aboutOpen]);

  // A failure of the system opener is not reported.
  const openExternal = (url: string) => {
    setOpen(false);
    openUrl(url).catch(() => undefined);
  };

  return (
    <div style={{ position: "relative" }}>
      <button
        ref={button}
        type="button"
        title="Help"
        aria-label="Help"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        style={{
          width: 28,
          height: 28,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          background: "transparent",
          border: "none",
          borderRadius: 6,
          color: "#8A9BA8",
          cursor: "pointer",
        }}
      >
        <svg
          width="18"
          height="18"
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth="2"
        >
          <circle cx="12" cy="12" r="10" />
          <path d="M9.1 9a3 3 0 0 1 5.8 1c0 2-3 3-3 3" />
          <circle cx="12" cy="17" r="0.5" fill="currentColor" />
        </svg>
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          style={{
            position: "absolute",
            right: 0,
            top: "100%",
            marginTop: 4,
            width: 180,
            background: "#2C3E4A",
            border: "1px solid #4A6272",
            borderRadius: 8,
            padding: "4px 0",
            zIndex: 500,
            boxShadow: "0 8px 24px rgba(0,0,0,0.4)",
          }}
        >
          <button
            type="button"
            role="menuitem"
            style={menuItem}
            onClick={() => {
              setOpen(false);
              setAboutOpen(true);
            }}
          >
            About
          </button>
          <button
            type="button"
            role="menuitem"
            style={menuItem}
            onClick={() => openExternal(documentationUrl)}
          >
            Documentation
          </button>
          <button
            type="button"
            role="menuitem"
            style={menuItem}
            onClick={() => openExternal(supportMailLink)}
          >
            Contact Support
          </button>
        </div>
      )}
      {aboutOpen && (
        <div data-testid="about-overlay" onClick={() => setAboutOpen(false)} style={overlayStyle()}>
          <div
            role="dialog"
            aria-label="About"
            onClick={(event) => event.stopPropagation()}
            style={{
              width: 340,
              background: "#253640",
              border: "1px solid #4A6272",
              borderRadius: 10,
              padding: 24,
              textAlign: "center",
            }}
          >
            <div style={{ fontSize: 20, fontWeight: 700 }}>OrvantaReport</div>
            <div style={{ color: "#8A9BA8", fontSize: 14, margin: "8px 0 18px" }}>
              Version {version ?? ""}
            </div>
            <button
              type="button"
              onClick={() => setAboutOpen(false)}
              style={{
                padding: "7px 18px",
                background: "#1F7A8A",
                color: "#ede8e0",
                border: "none",
                borderRadius: 6,
                cursor: "pointer",
              }}
            >
              Close
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
