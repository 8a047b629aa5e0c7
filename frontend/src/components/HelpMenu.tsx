import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { documentationUrl, supportMailLink } from "../lib/buildSettings";
import { openUrl, useAppVersion } from "../lib/shell";
import { Button } from "./Button";
import { DialogFrame } from "./DialogFrame";
import { Icon } from "./Icon";
import { IconButton } from "./IconButton";
import { menuFocusTarget } from "./menuKeys";
import { useEscape } from "./useEscape";

const menuItem =
  "block w-full py-2 px-3.5 bg-transparent border-none text-fg text-body text-left cursor-pointer";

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
    document.addEventListener("mousedown", onPress);
    // The keyboard lands in the menu, on its first entry.
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  // Escape closes the menu and gives the focus back to its button.
  useEscape(
    open
      ? () => {
          setOpen(false);
          button.current?.focus();
        }
      : undefined,
  );

  const moveFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const current = items.indexOf(document.activeElement as HTMLElement);
    const target = menuFocusTarget(event.key, current, items.length);
    if (target === undefined) return;
    event.preventDefault();
    items[target].focus();
  };

  // A failure of the system opener is not reported.
  const openExternal = (url: string) => {
    setOpen(false);
    openUrl(url).catch(() => undefined);
  };

  return (
    <div className="relative">
      <IconButton
        ref={button}
        label="Help"
        title="Help"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="w-7 h-7 flex items-center justify-center rounded-control text-fg-secondary"
      >
        <Icon name="help" size={18} />
      </IconButton>
      {open && (
        <div
          ref={menu}
          role="menu"
          onKeyDown={moveFocus}
          className="absolute right-0 top-full mt-1 w-45 bg-elevated border border-line-strong rounded-card py-1 z-500 shadow-menu"
        >
          <Button
            variant="bare"
            role="menuitem"
            className={menuItem}
            onClick={() => {
              setOpen(false);
              setAboutOpen(true);
            }}
          >
            About
          </Button>
          <Button
            variant="bare"
            role="menuitem"
            className={menuItem}
            onClick={() => openExternal(documentationUrl)}
          >
            Documentation
          </Button>
          <Button
            variant="bare"
            role="menuitem"
            className={menuItem}
            onClick={() => openExternal(supportMailLink)}
          >
            Contact Support
          </Button>
        </div>
      )}
      {aboutOpen && (
        <DialogFrame
          onDismiss={() => setAboutOpen(false)}
          onEscape={() => setAboutOpen(false)}
          overlayProps={{ "data-testid": "about-overlay" }}
          role="dialog"
          aria-label="About"
          className="w-85 bg-surface border-line-strong rounded-dialog p-6 text-center"
        >
          <div className="text-step font-bold">OrvantaReport</div>
          <div className="text-fg-secondary text-control mt-2 mb-4.5">Version {version ?? ""}</div>
          <Button onClick={() => setAboutOpen(false)} className="py-1.75 px-4.5 rounded-control">
            Close
          </Button>
        </DialogFrame>
      )}
    </div>
  );
}
