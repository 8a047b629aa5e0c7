import { useEffect, type RefObject } from "react";

// Where the focus lands when a dialog's or a form's content changes under it: a failure shown, a
// busy state that ends, a step, a pick, a part that closes. Every dialog (DialogFrame) and every
// form that takes this hook is a scope; when what had the focus in it goes away or is disabled, the
// focus lands where the user goes on instead of falling to the page's body.

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "iframe",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

const fieldSelector = [
  "input:not([disabled]):not([type=hidden]):not([type=checkbox]):not([type=radio]):not([type=file])",
  "select:not([disabled])",
  "textarea:not([disabled])",
].join(",");

const invalidFieldSelector = fieldSelector
  .split(",")
  .map((field) => `${field}[aria-invalid=true]`)
  .join(",");

function usable(element: Element | null): element is HTMLElement {
  return (
    element instanceof HTMLElement &&
    element.isConnected &&
    !element.matches(":disabled") &&
    element.closest("[hidden],[inert]") === null
  );
}

function firstOf(scope: HTMLElement, selector: string): HTMLElement | null {
  return [...scope.querySelectorAll(selector)].find(usable) ?? null;
}

// The Tab stops of a scope, in the page's order (not what only a click focuses, as a field's eye).
export function stopsIn(scope: HTMLElement): HTMLElement[] {
  return [...scope.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (element) => usable(element) && element.tabIndex >= 0,
  );
}

// A failure is on show: the field to correct is what the user goes on with.
const failed = (scope: HTMLElement) => scope.querySelector("[role=alert]") !== null;

// Where the user goes on in a scope: after a failure the first field marked invalid, else its first
// field; otherwise what it marks with data-autofocus (a list its first entry), its first field, or
// its submit or primary button. None while it shows none of them (a busy state, a list loading): a
// dialog then holds the focus on its panel until its content changes again, never on a control
// such as its × that the user did not go to.
export function landingIn(scope: HTMLElement): HTMLElement | null {
  const correct = failed(scope)
    ? (firstOf(scope, invalidFieldSelector) ?? firstOf(scope, fieldSelector))
    : null;
  return (
    correct ??
    firstOf(scope, "[data-autofocus]") ??
    firstOf(scope, fieldSelector) ??
    firstOf(scope, "[data-submits]") ??
    firstOf(scope, "[data-primary]")
  );
}

const textEntryTypes = new Set(["text", "search", "email", "url", "tel", "password", "number", ""]);

// Whether typing a character into the element enters it.
export function entersText(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) return !element.readOnly;
  if (element instanceof HTMLInputElement)
    return !element.readOnly && textEntryTypes.has(element.getAttribute("type") ?? "");
  return element instanceof HTMLElement && element.isContentEditable;
}

// The open dialogs' panels, the topmost last: while one is open, it is the only scope.
const dialogs: HTMLElement[] = [];
const scopes = new Set<HTMLElement>();
// What had the focus last, and the scopes around it, the innermost first.
let held: HTMLElement | null = null;
let around: HTMLElement[] = [];
// A control disabled while it had the focus (a browser may leave the focus on it): the focus counts
// as lost from it until it lands again, even once it is enabled again.
let stranded: HTMLElement | null = null;

export const topDialog = (): HTMLElement | null => dialogs[dialogs.length - 1] ?? null;

// What had the focus last, even where the focus has since fallen to the page's body.
export function lastFocused(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return active;
  return held?.isConnected ? held : null;
}

function hold(element: Element | null) {
  if (!(element instanceof HTMLElement) || element === document.body) return;
  held = element;
  if (element !== stranded) stranded = null;
  around = [...scopes]
    .filter((scope) => scope.contains(element))
    .sort((a, b) => (a.contains(b) ? 1 : -1));
}

// Moves the focus to where the user goes on in the scope; a field to correct has its text selected,
// so that what is typed next replaces it. Answers where the focus is now.
export function landIn(scope: HTMLElement): HTMLElement | null {
  const keep =
    held !== null && held !== scope && scope.contains(held) && usable(held) && !failed(scope);
  const target = keep ? held : landingIn(scope);
  if (!target) return null;
  stranded = null;
  if (document.activeElement !== target) target.focus();
  if (!keep && failed(scope) && target instanceof HTMLInputElement && entersText(target))
    target.select();
  return target;
}

// The focus has fallen out of the scope's controls: to the page's body, onto the panel itself, onto
// a control now disabled, or (for a dialog) anywhere outside it.
function focusLostFrom(scope: HTMLElement, modal: boolean): boolean {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active.matches(":disabled")) stranded = active;
  if (active !== null && active === stranded) return true;
  if (active instanceof HTMLElement && active !== scope && scope.contains(active))
    return !usable(active);
  if (modal || active === scope) return true;
  return active === null || active === document.body || !active.isConnected;
}

function settle() {
  const top = topDialog();
  const scope = top ?? around.find((candidate) => candidate.isConnected) ?? null;
  if (!scope || !focusLostFrom(scope, top !== null)) return;
  if (landIn(scope) === null && top && document.activeElement !== top) top.focus();
}

let installed = false;

function install() {
  if (installed) return;
  installed = true;
  document.addEventListener("focusin", (event) => hold(event.target as Element), true);
  // A press elsewhere on the page takes the focus out of the forms it was in on purpose.
  document.addEventListener(
    "pointerdown",
    (event) => {
      const target = event.target;
      around = around.filter((scope) => target instanceof Node && scope.contains(target));
    },
    true,
  );
}

// Makes the element a scope of the focus while it is drawn; `modal` for a dialog's panel.
export function useFocusLanding(ref: RefObject<HTMLElement | null>, modal = false) {
  useEffect(() => {
    const scope = ref.current;
    if (!scope) return;
    install();
    scopes.add(scope);
    if (modal) dialogs.push(scope);
    // A field of it may have taken the focus as it mounted.
    if (scope.contains(document.activeElement)) hold(document.activeElement);
    const observer = new MutationObserver(settle);
    observer.observe(scope, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["disabled", "hidden", "inert"],
    });
    return () => {
      observer.disconnect();
      scopes.delete(scope);
      if (modal) dialogs.splice(dialogs.indexOf(scope), 1);
      around = around.filter((candidate) => candidate !== scope);
    };
  }, [ref, modal]);
}
