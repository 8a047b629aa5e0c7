import {
  useEffect,
  useRef,
  useState,
  type HTMLAttributes,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent,
  type RefObject,
} from "react";
import { cx } from "../lib/classNames";
import {
  entersText,
  landIn,
  lastFocused,
  stopsIn,
  topDialog,
  useFocusLanding,
} from "./focusLanding";
import { useEscape } from "./useEscape";

export interface DialogFrameProps extends HTMLAttributes<HTMLDivElement> {
  // How dark the page behind gets: 70 or 75 per cent black.
  dim?: 70 | 75;
  // Start-up screens lie above everything, dialogs above the frame.
  layer?: "dialog" | "screen";
  // Called for a click on the dimmed page; without it such a click does nothing.
  onDismiss?: () => void;
  // Called for Escape while this is the topmost dialog; without it Escape does nothing (the start-up
  // screens cannot be left).
  onEscape?: () => void;
  overlayProps?: HTMLAttributes<HTMLDivElement> & { "data-testid"?: string };
}

// Where the focus goes when a dialog opens, and when a key is pressed outside it: where the user
// goes on in it (components/focusLanding), or the panel itself.
function focusInto(panel: HTMLElement): HTMLElement {
  const target = landIn(panel) ?? panel;
  if (document.activeElement !== target) target.focus();
  return target;
}

// The button that Enter presses: the one marked as the dialog's submit, else its one primary button.
function submitButton(panel: HTMLElement): HTMLButtonElement | null {
  const marked = panel.querySelector<HTMLButtonElement>("button[data-submits]");
  if (marked) return marked;
  const primary = panel.querySelectorAll<HTMLButtonElement>("button[data-primary]");
  return primary.length === 1 ? primary[0] : null;
}

// A key pressed while the focus is outside the topmost dialog's controls (on the page behind,
// nowhere, or on the panel itself) does nothing there, and the focus goes back into the dialog; a
// character typed goes on to the field the focus lands in (the focus moves before the key's
// default action, which then types into the new field). Escape goes on to whatever closes.
function onKeyOutside(event: KeyboardEvent) {
  const top = topDialog();
  if (!top || event.key === "Escape") return;
  if (event.target instanceof Node && event.target !== top && top.contains(event.target)) return;
  const landed = landIn(top);
  if (landed === null) {
    // Nothing to go on with yet: the panel holds the focus, and its own keys (Tab) act from there.
    if (event.target === top) return;
    top.focus();
  } else if (typesCharacter(event) && entersText(landed)) return;
  event.preventDefault();
}

function typesCharacter(event: KeyboardEvent): boolean {
  return [...event.key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
}

// Whether a dialog is open: the page's own shortcuts then do nothing.
export function dialogIsOpen(): boolean {
  return topDialog() !== null;
}

let openPanels = 0;

// Keeps the dialog modal: the focus inside it from its opening (and back on what had it before once
// it closes), Tab and Shift+Tab cycling through its stops, and no key acting on the page behind.
function useModal(panelRef: RefObject<HTMLDivElement | null>) {
  // What had the focus before the dialog was drawn (a field of it may take the focus as it mounts;
  // a native list that opened it may have left the focus on the page's body).
  const [opener] = useState(lastFocused);
  useFocusLanding(panelRef, true);
  useEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    if (openPanels++ === 0) document.addEventListener("keydown", onKeyOutside, true);
    if (!panel.contains(document.activeElement)) focusInto(panel);
    return () => {
      if (--openPanels === 0) document.removeEventListener("keydown", onKeyOutside, true);
      const now = document.activeElement;
      const lost = now === null || now === document.body || !now.isConnected || panel.contains(now);
      if (lost && opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [panelRef, opener]);
}

function onPanelKey(event: ReactKeyboardEvent<HTMLDivElement>) {
  const panel = event.currentTarget;
  // A dialog opened over this one deals with its own keys.
  if (topDialog() !== panel || event.defaultPrevented) return;
  if (event.key === "Tab") {
    const list = stopsIn(panel);
    if (list.length === 0) {
      event.preventDefault();
      return;
    }
    const at = list.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey
      ? at <= 0
        ? list[list.length - 1]
        : null
      : at === -1 || at === list.length - 1
        ? list[0]
        : null;
    if (next) {
      event.preventDefault();
      next.focus();
    }
    return;
  }
  if (event.key !== "Enter" || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey)
    return;
  if (event.nativeEvent.isComposing) return;
  const target = event.target as HTMLElement;
  const entry =
    (target instanceof HTMLInputElement && entersText(target)) ||
    target instanceof HTMLSelectElement;
  if (!entry) return;
  const submit = submitButton(panel);
  if (!submit) return;
  // A form dialog whose fields are not valid keeps its submit disabled: Enter then does nothing.
  event.preventDefault();
  if (!submit.disabled) submit.click();
}

// A dimmed, full-window layer with a bordered, modal panel centred on it. The panel takes the rest of
// the props (labels, classes for its size and surface). No backdrop blur: WebKitGTK without GPU
// compositing leaves a blurred layer unpainted.
export function DialogFrame({
  dim = 75,
  layer = "dialog",
  onDismiss,
  onEscape,
  overlayProps,
  className,
  children,
  ...panel
}: DialogFrameProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  useEscape(onEscape);
  useModal(panelRef);
  const keep = onDismiss ? (event: MouseEvent) => event.stopPropagation() : undefined;
  return (
    <div
      {...overlayProps}
      onClick={onDismiss}
      // A press on the dimmed page leaves the focus in the dialog.
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) event.preventDefault();
      }}
      className={cx(
        "fixed inset-0 flex items-center justify-center",
        dim === 70 ? "bg-shadow/70" : "bg-shadow/75",
        layer === "screen" ? "z-2000" : "z-1000",
      )}
    >
      <div
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        {...panel}
        ref={panelRef}
        onClick={keep}
        onKeyDown={onPanelKey}
        className={cx("border outline-none", className)}
      >
        {children}
      </div>
    </div>
  );
}
