import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import {
  largeEngagementSummary,
  makeScan,
  singleScanData,
} from "../features/reports/documents/reportFixtures";
import type { Engagement, Scan } from "../lib/records";
import { forgetAppVersion } from "../lib/shell";
import { navigationStore, resetNavigationStore } from "../stores/navigationStore";
import { findingDetail } from "../testing/findingRecords";
import {
  findingLists,
  numberedScope,
  records,
  storedLists,
  withQueries,
  type ScanScope,
} from "../testing/scanRecords";
import { Frame } from "./Frame";
import { screenOf } from "./screens";

// Every page of the screen registry that is about a client, an engagement, a scan or a finding,
// behind the frame over the command layer: shown for one client and then another client's page of
// any kind, walked back and forth, and shown again after a part of its subject was deleted. After
// each step one check reads the whole screen: every name on it is of the entry's own client, and a
// page whose subject was deleted says so with nothing that acts on it.

interface Scope extends ScanScope {
  finding: { id: string; title: string };
}

function scope(n: number, names: [string, string, string, string]): Scope {
  const [client, engagement, scan, finding] = names;
  return {
    ...numberedScope(n, client, engagement, scan),
    finding: { id: `f${n}`, title: finding },
  };
}

const acme = scope(1, ["Acme", "Q3 Pentest", "External", "Expired certificate"]);
const globex = scope(2, ["Globex", "Annual Audit", "Internal", "Open SMB share"]);
const scopes = [acme, globex];
// The custom template the report pages work with.
const boardPack = { id: "t1", name: "Board pack", templateType: "vulnerability_assessment" };
const namesOf = (s: Scope) => [s.client.name, s.engagement.name, s.scan.name, s.finding.title];

// The back end's rows as its writes leave them; a deletion takes what belongs to it along.
function backEnd() {
  const db = {
    clients: scopes.map((s) => s.client),
    engagements: scopes.map((s) => s.engagement),
    scans: scopes.map((s) => s.scan),
    templates: [boardPack],
    preview: "",
  };
  const ofScan = (scanId: unknown) =>
    db.scans.some((s) => s.id === scanId) ? scopes.filter((s) => s.scan.id === scanId) : [];
  const dropScans = (kept: (scan: Scan) => boolean) => (db.scans = db.scans.filter(kept));
  const dropEngagements = (kept: (engagement: Engagement) => boolean) => {
    db.engagements = db.engagements.filter(kept);
    dropScans((s) => db.engagements.some((e) => e.id === s.engagementId));
  };
  records({
    ...storedLists(db),
    ...findingLists((scanId) => ofScan(scanId).map((s) => s.finding)),
    get_finding: ({ findingId }) => {
      const [s] = scopes.filter((x) => x.finding.id === findingId && ofScan(x.scan.id).length);
      if (!s) throw "Query returned no rows";
      return JSON.stringify(
        findingDetail({ id: s.finding.id, scanId: s.scan.id, originalTitle: s.finding.title }),
      );
    },
    get_triage_history: () => "[]",
    get_client_contacts: () => "[]",
    get_engagement_summary: () => JSON.stringify(largeEngagementSummary(10, 2)),
    get_executive_summary: () => "",
    set_setting: () => null,
    log_frontend_event: () => null,
    validate_report_data: () =>
      JSON.stringify({
        valid: true,
        errors: [],
        warnings: [],
        summary: { findingsChecked: 1, hostsChecked: 1, scansChecked: 1 },
      }),
    get_report_data: ({ scanId }) => {
      const [s] = ofScan(scanId);
      const names = { scanName: s.scan.name, engagementName: s.engagement.name };
      return JSON.stringify({
        ...singleScanData(),
        scan: makeScan({ ...names, clientName: s.client.name }),
      });
    },
    save_report_history: (args) =>
      JSON.stringify({ id: "h1", ...args, htmlPath: "/x", generatedAt: "" }),
    open_report_preview: ({ htmlContent }) => {
      db.preview = htmlContent as string;
      return null;
    },
    get_report_preview_html: () => db.preview,
    get_report_templates: () =>
      JSON.stringify(
        db.templates.map((t) => ({
          ...t,
          description: null,
          isBuiltin: false,
          config: "{}",
          createdAt: "",
          updatedAt: "",
        })),
      ),
    delete_report_template: ({ templateId }) => {
      db.templates = db.templates.filter((t) => t.id !== templateId);
      return null;
    },
    delete_client: ({ id }) => {
      db.clients = db.clients.filter((c) => c.id !== id);
      dropEngagements((e) => e.clientId !== id);
      return null;
    },
    delete_engagement: ({ id }) => {
      dropEngagements((e) => e.id !== id);
      return null;
    },
    delete_scan: ({ scanId }) => {
      dropScans((s) => s.id !== scanId);
      return null;
    },
  });
}

const nav = () => navigationStore.getState();
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const main = () => screen.getByRole("main");

type Part = "client" | "engagement" | "scan" | "template";

// How each page kind is opened for a scope, as its links open it, what shows that it is drawn, and
// for some a state of the page's own that names its client (a preview).
interface Kind {
  open: (s: Scope) => void;
  drawn: (s: Scope) => Promise<unknown>;
  dwell?: (s: Scope) => Promise<void>;
  // Shows that the state `dwell` brought is on screen, with the scope's own document.
  kept?: (s: Scope) => Promise<void>;
  // The parts of a scope the page is about.
  parts: Part[];
}

// The preview under its title, showing a document of the scope's own client and of no other.
async function previewOf(title: string | RegExp, s: Scope) {
  await within(main()).findByText(title);
  const document = await waitFor(() => {
    const shown = main().querySelector("iframe")?.contentDocument?.documentElement.outerHTML;
    expect(shown).toContain("orvanta-export-params");
    return shown!;
  });
  expect(document).toContain(s.client.name);
  for (const other of scopes.filter((x) => x !== s))
    expect(document).not.toContain(other.client.name);
}

const scanParts: Part[] = ["client", "engagement", "scan"];
const heading = (name: string) => screen.findByRole("heading", { name });

const kinds: Record<string, Kind> = {
  client: {
    open: (s) =>
      nav().navigateTo({ page: "client", clientId: s.client.id }, { currentClient: s.client }),
    drawn: (s) => heading(s.client.name),
    parts: ["client"],
  },
  engagement: {
    open: (s) =>
      nav().navigateTo(
        { page: "engagement", clientId: s.client.id, engagementId: s.engagement.id },
        { currentClient: s.client, currentEngagement: s.engagement },
      ),
    drawn: (s) => heading(s.engagement.name),
    // The dashboard's preview, titled after the engagement.
    dwell: async (s) => {
      fireEvent.click(await screen.findByRole("button", { name: "Export Dashboard" }));
      await within(main()).findByText(`Engagement Dashboard — ${s.engagement.name}`);
    },
    kept: (s) => previewOf(`Engagement Dashboard — ${s.engagement.name}`, s),
    parts: ["client", "engagement"],
  },
  findings: {
    open: (s) => nav().openScan("findings", s.client, s.engagement, s.scan),
    drawn: (s) => within(main()).findByText(s.finding.title),
    parts: scanParts,
  },
  "finding-detail": {
    open: (s) => {
      nav().setFindingNavList([s.finding.id], "findings", s.scan.id);
      nav().navigateTo(
        { page: "finding-detail", findingId: s.finding.id },
        { findingsClient: s.client, findingsEngagement: s.engagement, findingsScan: s.scan },
      );
    },
    drawn: (s) => within(main()).findByDisplayValue(s.finding.title),
    parts: scanParts,
  },
  triage: {
    open: (s) => nav().openScan("triage", s.client, s.engagement, s.scan),
    drawn: (s) => within(main()).findByText(s.finding.title),
    parts: scanParts,
  },
  report: {
    open: (s) => {
      nav().setSelectedTemplate(boardPack);
      nav().openScan("report", s.client, s.engagement, s.scan);
    },
    drawn: (s) =>
      waitFor(() =>
        expect(main()).toHaveTextContent(
          `${s.scan.name} · ${s.engagement.name} · ${s.client.name}`,
        ),
      ),
    // The report's preview, titled after the engagement.
    dwell: async (s) => {
      const button = await screen.findByRole("button", { name: "Generate & Preview Report" });
      await waitFor(() => expect(button).toBeEnabled());
      fireEvent.click(button);
      await within(main()).findByText(new RegExp(`^${s.engagement.name} — `));
    },
    kept: (s) => previewOf(new RegExp(`^${s.engagement.name} — `), s),
    parts: [...scanParts, "template"],
  },
};

// Every text on screen, what its fields hold included.
function shownText(): string {
  const fields = document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>(
    "input, textarea",
  );
  return [document.body.textContent ?? "", ...[...fields].map((field) => field.value)].join("\n");
}

// The one check after every step. On a page about `own`: no name of another client anywhere, and the
// top bar and the sidebar's context name `own`'s client; or, when a part of `own` that the page is
// about was deleted, a sentence says so in the page's place, nothing there acts on it but the way on
// (another scan, another template), and no name of `own` is left on screen either.
async function expectEntry(own: Scope, deleted: boolean) {
  const page = nav().currentPage.page;
  if (deleted) {
    await waitFor(() => expect(main()).toHaveTextContent(/was deleted\./));
    const actions = within(main())
      .queryAllByRole("button")
      .map((button) => button.textContent);
    const waysOn = ["Select Scan", "Change Template"];
    expect(actions.filter((name) => !waysOn.includes(name ?? ""))).toEqual([]);
    expect(screen.queryByTestId("top-bar-client")).toBeNull();
    expect(screen.queryByTestId("current-context")).toBeNull();
  } else {
    await waitFor(() =>
      expect(screen.getByTestId("current-context")).toHaveTextContent(own.client.name),
    );
    if (screenOf(page)?.showsClient)
      expect(screen.getByTestId("top-bar-client")).toHaveTextContent(own.client.name);
  }
  const text = shownText();
  const foreign = scopes.filter((s) => s !== own || deleted).flatMap(namesOf);
  for (const name of foreign) expect(text, `${page} shows ${name}`).not.toContain(name);
}

function showFrame() {
  backEnd();
  act(() => navigationStore.setState({ currentPage: { page: "home" } }));
  render(withQueries(<Frame />));
}

async function openIn(kind: Kind, s: Scope) {
  act(() => kind.open(s));
  await kind.drawn(s);
  await expectEntry(s, false);
}

async function walk(button: "Back" | "Forward", s: Scope) {
  click(button);
  await expectEntry(s, false);
}

// Deletes a part of the scope where the user deletes it: the client's page, its engagement's page
// with the scans listed, or the report library for the template.
async function remove(part: Part, s: Scope) {
  if (part === "template") {
    act(() => nav().navigateTo({ page: "report-library" }));
    await within(main()).findByText(boardPack.name);
    click("Delete");
    click("Delete Template");
    await waitFor(() => expect(within(main()).queryByText(boardPack.name)).toBeNull());
    return;
  }
  if (part === "client") {
    if (nav().currentPage.page !== "client") act(() => kinds.client.open(s));
    await heading(s.client.name);
    click("Delete");
    click("Delete Client");
    await waitFor(() => expect(nav().currentPage.page).toBe("home"));
    return;
  }
  if (nav().currentPage.page !== "engagement") act(() => kinds.engagement.open(s));
  await heading(s.engagement.name);
  if (part === "engagement") {
    click("Delete");
    click("Delete Engagement");
    await waitFor(() => expect(nav().currentPage.page).toBe("client"));
  } else {
    fireEvent.mouseEnter(await screen.findByTestId("scan-card"));
    click("Delete scan");
    click("Delete Scan");
    await waitFor(() => expect(screen.queryByRole("button", { name: "Delete scan" })).toBeNull());
  }
  await expectEntry(s, false);
}

// The check of the entry shown, where it is a page about the scope: deleted when it is about the part
// deleted.
async function expectAfterDeletion(part: Part, s: Scope) {
  const kind = kinds[nav().currentPage.page];
  if (kind) await expectEntry(s, kind.parts.includes(part));
}

const walkTimeout = 30_000;

const each: [string, Kind][] = Object.entries(kinds);
const pairs: [string, string, Kind, Kind][] = each.flatMap(([name, kind]) =>
  each.map(([other, next]): [string, string, Kind, Kind] => [name, other, kind, next]),
);
// The kinds with a state of their own, each followed by another client's page of every kind.
const keeping: [string, string, Kind, Kind][] = pairs.filter(([, , first]) => first.kept);
const deletions: [string, Part, Kind][] = each.flatMap(([name, kind]) =>
  kind.parts.map((part): [string, Part, Kind] => [name, part, kind]),
);

describe("each page is its own history entry", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  // Another client's page of every kind after each kind: what the page keeps of its own (a preview)
  // and the sidebar's context must not carry over from one entry to the other.
  it.each(pairs)(
    "%s, then another client's %s, Back, Forward",
    async (_, __, first, second) => {
      showFrame();
      await openIn(first, acme);
      await openIn(second, globex);
      await second.dwell?.(globex);
      await expectEntry(globex, false);
      await walk("Back", acme);
      await first.dwell?.(acme);
      await expectEntry(acme, false);
      await walk("Forward", globex);
    },
    walkTimeout,
  );

  // A page shown again by Back or Forward is as it was left: its preview, of its own client.
  it.each(keeping)(
    "%s with its preview, then another client's %s, Back, Forward",
    async (_, __, first, second) => {
      showFrame();
      await openIn(first, acme);
      await first.dwell!(acme);
      await openIn(second, globex);
      await second.dwell?.(globex);
      await walk("Back", acme);
      await first.kept!(acme);
      await walk("Forward", globex);
      if (second.kept) await second.kept(globex);
      await walk("Back", acme);
      await first.kept!(acme);
    },
    walkTimeout,
  );

  it.each(deletions)(
    "%s: its %s deleted, then Back to it and Forward",
    async (_, part, kind) => {
      showFrame();
      await openIn(kind, acme);
      const entry = nav().currentEntry;
      await remove(part, acme);
      while (nav().currentEntry !== entry) {
        click("Back");
        await expectAfterDeletion(part, acme);
      }
      click("Forward");
      await expectAfterDeletion(part, acme);
    },
    walkTimeout,
  );
});

describe("a report whose template was deleted", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  const sentence = "The template of this report was deleted.";
  const openFromSidebar = () =>
    fireEvent.click(
      within(screen.getByRole("navigation")).getByRole("button", { name: "Generate Report" }),
    );

  // The sidebar's entry, from the sentence itself and from a page after it: the report opens fresh
  // with the built-in template, never with the sentence again.
  it.each([
    ["from the sentence", () => undefined],
    ["from another page", () => nav().navigateTo({ page: "home" })],
  ])("goes on with the template list, and Generate Report opens it fresh %s", async (_, away) => {
    showFrame();
    await openIn(kinds.report, acme);
    const entry = nav().currentEntry;
    await remove("template", acme);
    while (nav().currentEntry !== entry) click("Back");
    await waitFor(() => expect(main()).toHaveTextContent(sentence));
    click("Change Template");
    await waitFor(() => expect(nav().currentPage.page).toBe("report-library"));
    click("Back");
    await waitFor(() => expect(main()).toHaveTextContent(sentence));

    act(away);
    openFromSidebar();
    await kinds.report.drawn(acme);
    expect(main()).not.toHaveTextContent(sentence);
    expect(screen.getByTestId("selected-template")).toHaveTextContent(
      "Vulnerability Assessment Report",
    );
  });
});
