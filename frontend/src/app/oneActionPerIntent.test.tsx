import {
  act,
  cleanup,
  createEvent,
  fireEvent,
  render,
  screen,
  within,
} from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { forgetAppVersion } from "../lib/shell";
import { setTransport } from "../lib/invoke";
import type { Client, Engagement, Scan } from "../lib/records";
import {
  resetNavigationStore,
  useNavigationStore,
  type NavigationState,
  type PageKey,
} from "../stores/navigationStore";
import { sampleHandlers } from "../testing/sampleRecords";
import { withQueries } from "../testing/scanRecords";
import { Frame } from "./Frame";
import { screens } from "./screens";

// Every page of the registry over a back end that knows every command: reads answer at once with one
// record of each kind, and everything else stays running until the test ends.

const handlers = sampleHandlers("Acme");
const first = <T,>(command: string) => (JSON.parse(handlers[command]({}) as string) as T[])[0];
const client = first<Client>("get_clients");
const engagement = first<Engagement>("get_engagements");
const scan = first<Scan>("get_scans");

const isRead = (command: string) => /^(get_|check_|plugin:app\|)/.test(command);

function backEnd() {
  const actions: string[] = [];
  setTransport(async (command, args) => {
    if (!isRead(command)) {
      actions.push(command);
      return new Promise(() => {});
    }
    const handler = handlers[command];
    return handler ? handler(args) : null;
  });
  return actions;
}

const show: Record<PageKey, (nav: NavigationState) => void> = {
  dashboard: (nav) => nav.navigateTo({ page: "dashboard" }),
  home: (nav) => nav.navigateTo({ page: "home" }),
  client: (nav) =>
    nav.navigateTo({ page: "client", clientId: client.id }, { currentClient: client }),
  engagement: (nav) =>
    nav.navigateTo(
      { page: "engagement", clientId: client.id, engagementId: engagement.id },
      { currentClient: client, currentEngagement: engagement },
    ),
  findings: (nav) => nav.openScan("findings", client, engagement, scan),
  "finding-detail": (nav) => {
    nav.openScan("findings", client, engagement, scan);
    nav.navigateTo({ page: "finding-detail", scanId: scan.id, findingId: "id1" });
  },
  triage: (nav) => nav.openScan("triage", client, engagement, scan),
  "email-queue": (nav) => nav.navigateTo({ page: "email-queue" }),
  "finding-library": (nav) => nav.navigateTo({ page: "finding-library" }),
  report: (nav) => nav.openScan("report", client, engagement, scan),
  "report-library": (nav) => nav.navigateTo({ page: "report-library" }),
  "report-history": (nav) => nav.navigateTo({ page: "report-history" }),
  settings: (nav) => nav.navigateTo({ page: "settings" }),
  configuration: (nav) => nav.navigateTo({ page: "configuration" }),
};

async function settle() {
  for (let round = 0; round < 5; round++)
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
}

async function showPage(page: PageKey) {
  resetNavigationStore();
  const actions = backEnd();
  act(() => show[page](useNavigationStore.getState()));
  render(withQueries(<Frame />));
  await settle();
  const main = screen.getByRole("main");
  const buttons = within(main)
    .queryAllByRole("button")
    .filter((button) => !(button as HTMLButtonElement).disabled);
  return { actions, buttons };
}

// Once, or as a double click followed by a further click while the first one's action still runs.
function press(button: HTMLElement, again: boolean) {
  fireEvent.click(button, { detail: 1 });
  if (!again) return;
  fireEvent.click(button, { detail: 2 });
  fireEvent.click(button, { detail: 1 });
}

// Presses the page's button at `index` and, where it opens a dialog, that dialog's confirming or
// primary button; gives back the commands sent and the button's name.
async function pressAt(page: PageKey, index: number, again: boolean) {
  cleanup();
  const { actions, buttons } = await showPage(page);
  const button = buttons[index];
  if (!button) return { name: null, actions };
  const name = button.getAttribute("aria-label") ?? button.textContent ?? "";
  press(button, again);
  await settle();
  const dialog = screen.queryAllByRole("dialog").at(-1);
  const confirm = dialog
    ? within(dialog)
        .queryAllByRole("button")
        .filter((b) => !/^(Cancel|Close|✕|Back)$/.test(b.textContent ?? ""))
        .at(-1)
    : undefined;
  if (confirm && !(confirm as HTMLButtonElement).disabled) {
    press(confirm, again);
    await settle();
  }
  return { name, actions: [...actions] };
}

// A page is shown afresh for each of its buttons: the sweeps take their time on a busy machine.
const sweep = { timeout: 180_000 };

describe("one action per intent", sweep, () => {
  beforeEach(() => forgetAppVersion());

  it.each(Object.keys(screens) as PageKey[])(
    "on %s, every action button pressed again while it runs sends its command once",
    async (page) => {
      const count = (await showPage(page)).buttons.length;
      expect(count).toBeGreaterThan(0);
      const swept: string[] = [];
      for (let index = 0; index < count; index++) {
        const once = await pressAt(page, index, false);
        if (once.name === null) continue;
        const twice = await pressAt(page, index, true);
        expect(twice.actions, `${page}: ${once.name}`).toEqual(once.actions);
        swept.push(...once.actions);
      }
      // The sweep reached the back end (the page is not a blank).
      if (page === "configuration" || page === "report-history") expect(swept).not.toEqual([]);
    },
  );
});

const stopsOf = (dialog: HTMLElement) =>
  [
    ...dialog.querySelectorAll<HTMLElement>(
      "button:not([disabled]),input:not([disabled]),select:not([disabled]),textarea:not([disabled]),a[href],[tabindex]:not([tabindex='-1'])",
    ),
  ].filter((element) => !element.closest("[hidden]"));

describe("every dialog is modal", sweep, () => {
  beforeEach(() => forgetAppVersion());

  it.each(Object.keys(screens) as PageKey[])(
    "on %s, a dialog holds the focus and the keys, closes on Escape and hands the focus back",
    async (page) => {
      const count = (await showPage(page)).buttons.length;
      const opened: string[] = [];
      const entered: string[] = [];
      for (let index = 0; index < count; index++) {
        cleanup();
        const { buttons } = await showPage(page);
        const button = buttons[index];
        if (!button || screen.queryAllByRole("dialog").length > 0) continue;
        const name = button.getAttribute("aria-label") ?? button.textContent ?? "";
        button.focus();
        press(button, false);
        await settle();
        const dialog = screen.queryAllByRole("dialog").at(-1);
        if (!dialog) continue;
        opened.push(name);
        const label = `${page}: ${name}`;
        expect(dialog.contains(document.activeElement), `${label}: focus on opening`).toBe(true);

        const stops = stopsOf(dialog);
        stops.at(-1)!.focus();
        fireEvent.keyDown(document.activeElement!, { key: "Tab" });
        expect(document.activeElement, `${label}: Tab from the last stop`).toBe(stops[0]);
        fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
        expect(document.activeElement, `${label}: Shift+Tab from the first`).toBe(stops.at(-1));

        // A key aimed at the page behind does nothing there and brings the focus back.
        const stray = createEvent.keyDown(document.body, { key: "n" });
        fireEvent(document.body, stray);
        expect(stray.defaultPrevented, `${label}: a key for the page behind`).toBe(true);
        expect(dialog.contains(document.activeElement), `${label}: focus after a stray key`).toBe(
          true,
        );

        fireEvent.keyDown(document.activeElement!, { key: "Escape" });
        await settle();
        expect(screen.queryByRole("dialog"), `${label}: Escape closes`).toBeNull();
        if (button.isConnected)
          expect(document.activeElement, `${label}: focus handed back`).toBe(button);

        // Enter in a field presses the dialog's submit, unless the form keeps it disabled.
        cleanup();
        press((await showPage(page)).buttons[index], false);
        await settle();
        const again = screen.getAllByRole("dialog").at(-1)!;
        const field = again.querySelector<HTMLInputElement>("input:not([type=checkbox])");
        const submits = again.querySelectorAll<HTMLButtonElement>("button[data-submits]");
        const primaries = again.querySelectorAll<HTMLButtonElement>("button[data-primary]");
        const submit = submits[0] ?? (primaries.length === 1 ? primaries[0] : undefined);
        if (!field || !submit) continue;
        let pressed = 0;
        submit.addEventListener("click", () => pressed++);
        const valid = !submit.disabled;
        fireEvent.keyDown(field, { key: "Enter" });
        expect(pressed, `${label}: Enter`).toBe(valid ? 1 : 0);
        entered.push(name);
      }
      if (page === "home") expect(entered).toContain("+ New Client");
      if (["home", "client", "engagement", "report-history"].includes(page))
        expect(opened).not.toEqual([]);
    },
  );
});

describe("a dialog's keys", () => {
  beforeEach(() => forgetAppVersion());

  it("keep the finding page's shortcuts from acting behind Add Assignee", async () => {
    const { actions } = await showPage("finding-detail");
    fireEvent.change(screen.getByLabelText("Assignee"), { target: { value: "__add_new__" } });
    const dialog = await screen.findByRole("dialog");
    for (const key of ["r", "d", "n", "s"]) {
      fireEvent.keyDown(document.activeElement!, { key });
      fireEvent.keyDown(document.body, { key });
    }
    await settle();
    expect(actions).toEqual([]);
    expect(screen.getAllByRole("dialog")).toEqual([dialog]);
    expect(useNavigationStore.getState().currentPage.page).toBe("finding-detail");
  });

  it.each([
    ["a valid form", "Globex", ["create_client"]],
    ["a form missing its name", "", []],
  ])("Enter in a field of New Client submits %s once", async (_, name, sent) => {
    const { actions } = await showPage("home");
    fireEvent.click(screen.getByRole("button", { name: "+ New Client" }));
    const dialog = await screen.findByRole("dialog");
    const field = document.activeElement as HTMLInputElement;
    expect(dialog.contains(field) && field.tagName).toBe("INPUT");
    fireEvent.change(field, { target: { value: name } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(actions).toEqual(sent);
  });
});

describe("rows and cards that open with a click", () => {
  beforeEach(() => forgetAppVersion());

  it.each([
    ["findings", "row", "finding-detail"],
    ["engagement", "scan-card", "findings"],
  ] as const)("on %s, a %s takes the focus and opens with Enter", async (page, kind, next) => {
    await showPage(page);
    const main = screen.getByRole("main");
    const opener =
      kind === "row"
        ? main.querySelector<HTMLElement>("[data-finding-id]")!
        : within(main).getAllByTestId(kind)[0];
    opener.focus();
    expect(document.activeElement).toBe(opener);
    fireEvent.keyDown(opener, { key: "Enter" });
    expect(useNavigationStore.getState().currentPage.page).toBe(next);
  });

  it("shows a scan card's Rename and Delete while the focus is on it", async () => {
    await showPage("engagement");
    const card = within(screen.getByRole("main")).getAllByTestId("scan-card")[0];
    expect(within(card).queryByRole("button", { name: /rename/i })).toBeNull();
    act(() => card.focus());
    within(card)
      .getByRole("button", { name: /rename/i })
      .focus();
    expect(within(card).getByRole("button", { name: /delete/i })).toBeInTheDocument();
    act(() => (document.activeElement as HTMLElement).blur());
    expect(within(card).queryByRole("button", { name: /rename/i })).toBeNull();
  });
});
