import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { forgetAppVersion } from "../lib/shell";
import { resetNavigationStore, useNavigationStore } from "../stores/navigationStore";
import {
  findingLists,
  numberedScope,
  records,
  storedLists,
  withQueries,
  type ScanScope,
} from "../testing/scanRecords";
import { Frame } from "./Frame";

// Two clients, each with one engagement holding one scan with findings of its own, behind the frame
// with its sidebar: whatever the user does, the rows on screen and every name of a client there are
// of one client, the one the page is about, as stored now.

interface Scope extends ScanScope {
  // The ids of the scan's finding rows, on the findings page and on Triage alike.
  rows: string[];
}

function scope(n: number, name: string, engagementName: string, scanName: string): Scope {
  return { ...numberedScope(n, name, engagementName, scanName), rows: [`f${n}a`, `f${n}b`] };
}

const acme = scope(1, "Acme", "Q3 Pentest", "External");
const globex = scope(2, "Globex", "Annual Audit", "Internal");
const scopes = [acme, globex];
const titles: Record<string, string> = {
  f1a: "Weak TLS cipher",
  f1b: "Outdated Apache",
  f2a: "Open SMB share",
  f2b: "Default SNMP community",
};

// The back end's rows, as its writes leave them.
function backEnd() {
  const db = {
    clients: scopes.map((s) => s.client),
    engagements: scopes.map((s) => s.engagement),
    scans: scopes.map((s) => s.scan),
  };
  const rowsOf = (scanId: unknown) => scopes.find((s) => s.scan.id === scanId)?.rows ?? [];
  const stored = (scanId: unknown) => db.scans.some((s) => s.id === scanId);
  records({
    ...storedLists(db),
    ...findingLists((scanId) =>
      stored(scanId) ? rowsOf(scanId).map((id) => ({ id, title: titles[id] })) : [],
    ),
    get_client_contacts: () => "[]",
    get_executive_summary: () => "",
    set_setting: () => null,
    log_frontend_event: () => null,
    update_engagement: ({ id, name }) => {
      db.engagements = db.engagements.map((e) =>
        e.id === id ? { ...e, name: name as string } : e,
      );
      return JSON.stringify(db.engagements.find((e) => e.id === id));
    },
    update_client: ({ id, name }) => {
      db.clients = db.clients.map((c) => (c.id === id ? { ...c, name: name as string } : c));
      return JSON.stringify(db.clients.find((c) => c.id === id));
    },
    delete_client: ({ id }) => {
      const engagements = db.engagements.filter((e) => e.clientId === id).map((e) => e.id);
      db.scans = db.scans.filter((s) => !engagements.includes(s.engagementId));
      db.engagements = db.engagements.filter((e) => e.clientId !== id);
      db.clients = db.clients.filter((c) => c.id !== id);
      return null;
    },
  });
}

function showFrame() {
  backEnd();
  act(() => useNavigationStore.setState({ currentPage: { page: "home" } }));
  render(withQueries(<Frame />));
}

const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const main = () => screen.getByRole("main");
const context = () => screen.queryByTestId("current-context");
const topBarClient = () => screen.queryByTestId("top-bar-client");
const findingRows = () =>
  screen
    .queryAllByRole("row")
    .map((row) => row.dataset.findingId)
    .filter(Boolean);
const idOfTitle = (title: string | null) =>
  Object.keys(titles).find((id) => titles[id] === title) ?? title;
const triageRows = () =>
  screen.queryAllByTestId("triage-row").map((row) => idOfTitle(row.getAttribute("aria-label")));

async function pick({ client, engagement, scan }: Scope) {
  const picker = await screen.findByRole("dialog", { name: "Open Findings" });
  fireEvent.click(await within(picker).findByText(client.name));
  fireEvent.click(await within(picker).findByText(engagement.name));
  fireEvent.click(await within(picker).findByText(scan.name));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
}

// No name, scan or finding of any other client anywhere on screen.
function expectNothingOfOthers(shown: Scope | null, names: string[] = []) {
  const text = document.body.textContent ?? "";
  for (const other of scopes.filter((s) => s.client.id !== shown?.client.id)) {
    for (const name of [other.client.name, other.engagement.name, other.scan.name])
      expect(text).not.toContain(name);
    for (const id of other.rows) expect(text).not.toContain(titles[id]);
  }
  for (const name of names) expect(text).not.toContain(name);
}

const areas = {
  findings: {
    open: "All Findings",
    rows: findingRows,
    // The top bar, the breadcrumb and the sidebar's context name the page's client and scan.
    names: (s: Scope, name: string) => {
      expect(topBarClient()).toHaveTextContent(name);
      const trail = screen.getByRole("navigation", { name: "Breadcrumb" });
      expect(trail).toHaveTextContent(`Clients/${name}/${s.scan.name}/Findings`);
    },
  },
  triage: {
    open: "Triage",
    rows: triageRows,
    // The header and the sidebar's context.
    names: (s: Scope, name: string) =>
      expect(main()).toHaveTextContent(`${name} · ${s.engagement.name} · ${s.scan.name}`),
  },
};

async function expectScope(area: Area, s: Scope, name = s.client.name) {
  await waitFor(() => expect(areas[area].rows()).toEqual(s.rows));
  areas[area].names(s, name);
  expect(context()).toHaveTextContent(`Current Context${name}${s.engagement.name}${s.scan.name}`);
  expectNothingOfOthers(s);
}

type Area = keyof typeof areas;
const walkTimeout = 20_000;
type Step = () => Promise<void>;

// The steps a sequence is made of: each does what a user does, then checks what the screen shows.

const pickIn =
  (area: Area, s: Scope): Step =>
  async () => {
    click(areas[area].open);
    await pick(s);
    await expectScope(area, s);
  };

const changeScan =
  (area: Area, s: Scope): Step =>
  async () => {
    click("Change Scan");
    await pick(s);
    await expectScope(area, s);
  };

const walk =
  (button: "Back" | "Forward", area: Area, s: Scope): Step =>
  async () => {
    click(button);
    await expectScope(area, s);
  };

// The findings page as a cancelled Change Scan leaves it: no scan, no rows, and no client named, in
// the top bar or anywhere else.
const noScan: Step = async () => {
  expect(await within(main()).findByText("No scan selected")).toBeInTheDocument();
  expect(findingRows()).toEqual([]);
  expect(topBarClient()).toBeNull();
  expectNothingOfOthers(null);
};

const cancelChangeScan: Step = async () => {
  click("Change Scan");
  const picker = await screen.findByRole("dialog", { name: "Open Findings" });
  fireEvent.click(within(picker).getByRole("button", { name: "Close" }));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
};

const pickReport: Step = async () => {
  click("Generate Report");
  await pick(acme);
  await screen.findByRole("button", { name: "Generate & Preview Report" });
};

// Generate Report's Change Scan clears its scope before the picker opens; Back shows the scope again.
const reportScopeCleared: Step = async () => {
  click("Change Scan");
  const picker = await screen.findByRole("dialog", { name: "Open Findings" });
  fireEvent.click(within(picker).getByRole("button", { name: "Close" }));
  expect(await within(main()).findByText("No scan loaded")).toBeInTheDocument();
  expect(topBarClient()).toBeNull();
  expectNothingOfOthers(null);
  click("Back");
  await waitFor(() =>
    expect(main()).toHaveTextContent(`External · Q3 Pentest · ${acme.client.name}`),
  );
  expectNothingOfOthers(acme);
};

// Generate Report's Change Scan and another client's scan picked: Back shows the scope left, at once.
const reportChangedAndBack: Step = async () => {
  click("Change Scan");
  await pick(globex);
  await waitFor(() =>
    expect(main()).toHaveTextContent(`Internal · Annual Audit · ${globex.client.name}`),
  );
  expectNothingOfOthers(globex);
  click("Back");
  await waitFor(() =>
    expect(main()).toHaveTextContent(`External · Q3 Pentest · ${acme.client.name}`),
  );
  expect(topBarClient()).toHaveTextContent(acme.client.name);
  expectNothingOfOthers(acme);
};

const renamed = "Initech";

// On Acme's client page from the sidebar's context, Edit and a new name.
const rename: Step = async () => {
  fireEvent.click(within(context()!).getByText(acme.client.name));
  await screen.findByRole("button", { name: "Edit" });
  click("Edit");
  const dialog = screen.getByRole("dialog");
  fireEvent.change(within(dialog).getByLabelText(/Client Name/), { target: { value: renamed } });
  fireEvent.click(within(dialog).getByRole("button", { name: "Save Changes" }));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  expect(screen.getByRole("heading", { name: renamed })).toBeInTheDocument();
  expect(topBarClient()).toHaveTextContent(renamed);
  expectNothingOfOthers(acme, ["Acme"]);
};

const renamedIn =
  (area: Area): Step =>
  async () => {
    click(areas[area].open);
    await expectScope(area, acme, renamed);
    expectNothingOfOthers(acme, ["Acme"]);
  };

const renamedInReport: Step = async () => {
  click("Generate Report");
  await screen.findByRole("button", { name: "Generate & Preview Report" });
  expect(main()).toHaveTextContent(`External · Q3 Pentest · ${renamed}`);
  expect(topBarClient()).toHaveTextContent(renamed);
  expect(context()).toHaveTextContent(renamed);
  expectNothingOfOthers(acme, ["Acme"]);
};

// Acme's engagement renamed on its page, reached from the sidebar's context: the screens picked
// before name it anew.
const renamedEngagement = { ...acme, engagement: { ...acme.engagement, name: "Q4 Retest" } };

const renameEngagement: Step = async () => {
  fireEvent.click(within(context()!).getByText(acme.engagement.name));
  await screen.findByRole("button", { name: "Edit" });
  click("Edit");
  const dialog = screen.getByRole("dialog");
  fireEvent.change(within(dialog).getByLabelText(/Engagement Name/), {
    target: { value: renamedEngagement.engagement.name },
  });
  fireEvent.click(within(dialog).getByRole("button", { name: "Save Changes" }));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  expectNothingOfOthers(acme, [acme.engagement.name]);
};

const engagementRenamedIn =
  (area: Area): Step =>
  async () => {
    click(areas[area].open);
    await expectScope(area, renamedEngagement);
    expectNothingOfOthers(acme, [acme.engagement.name]);
  };

const engagementRenamedInReport: Step = async () => {
  click("Generate Report");
  await screen.findByRole("button", { name: "Generate & Preview Report" });
  expect(main()).toHaveTextContent(`External · Q4 Retest · ${acme.client.name}`);
  expect(context()).toHaveTextContent("Q4 Retest");
  expectNothingOfOthers(acme, [acme.engagement.name]);
};

// Acme's engagement page from the sidebar's context, its client page from the breadcrumb, and
// Delete there.
const deleteAcme: Step = async () => {
  fireEvent.click(within(context()!).getByText(acme.engagement.name));
  const trail = await screen.findByRole("navigation", { name: "Breadcrumb" });
  fireEvent.click(within(trail).getByText(acme.client.name));
  await screen.findByRole("button", { name: "Edit" });
  click("Delete");
  fireEvent.click(
    within(screen.getByRole("dialog")).getByRole("button", { name: "Delete Client" }),
  );
  await waitFor(() => expect(useNavigationStore.getState().currentPage.page).toBe("home"));
  await waitFor(() => expect(main()).not.toHaveTextContent("Acme"));
};

const deletedText = "The client of this scan was deleted. Choose another scan.";

const deletedIn =
  (area: Area): Step =>
  async () => {
    click(areas[area].open);
    expect(await within(main()).findByText(deletedText)).toBeInTheDocument();
    expect(areas[area].rows()).toEqual([]);
    for (const action of ["+ Add from Library", "Export CSV", "Change Scan", "Generate Report"])
      expect(within(main()).queryByRole("button", { name: action })).toBeNull();
    // The sentence stands alone: no "No scan selected" beside it, one way to another scan.
    expect(main()).not.toHaveTextContent("No scan selected");
    expect(within(main()).getAllByRole("button", { name: "Select Scan" })).toHaveLength(1);
    expect(context()).toBeNull();
    expect(topBarClient()).toBeNull();
    expectNothingOfOthers(null, ["Acme"]);
  };

// Generate Report says so as well, with nothing that would compose or check the report.
const deletedInReport: Step = async () => {
  click("Generate Report");
  expect(await within(main()).findByText(deletedText)).toBeInTheDocument();
  for (const action of ["Generate & Preview Report", "Validate Data", "Change Scan"])
    expect(within(main()).queryByRole("button", { name: action })).toBeNull();
  expect(context()).toBeNull();
  expect(topBarClient()).toBeNull();
  expectNothingOfOthers(null, ["Acme"]);
};

// Back through the pages shown since, to the client and engagement pages left behind, which say
// that the client is gone.
const backToDeletedPages: Step = async () => {
  const back = (page: string) => {
    click("Back");
    expect(useNavigationStore.getState().currentPage.page).toBe(page);
  };
  for (const page of ["triage", "findings", "home", "client"]) back(page);
  expect(await within(main()).findByText("This client was deleted.")).toBeInTheDocument();
  back("engagement");
  expect(
    await within(main()).findByText("The client of this engagement was deleted."),
  ).toBeInTheDocument();
  expect(topBarClient()).toBeNull();
  expectNothingOfOthers(null, ["Acme", "Q3 Pentest"]);
};

const pickAcmeEverywhere = [pickIn("findings", acme), pickIn("triage", acme), pickReport];

const sequences: [string, Step[]][] = [
  // Change Scan on the findings page clears its scan before the picker opens, and Triage's keeps it;
  // the pick takes the cleared page's place, so one Back shows the scan shown before.
  [
    "findings: pick, Change Scan, Back, Forward",
    [
      pickIn("findings", acme),
      changeScan("findings", globex),
      walk("Back", "findings", acme),
      walk("Forward", "findings", globex),
    ],
  ],
  [
    "findings: pick, Change Scan cancelled, Back",
    [pickIn("findings", acme), cancelChangeScan, noScan, walk("Back", "findings", acme)],
  ],
  ["report: pick, Change Scan cancelled, Back", [pickReport, reportScopeCleared]],
  ["report: pick, Change Scan to another client's scan, Back", [pickReport, reportChangedAndBack]],
  [
    "triage: pick, Change Scan, Back, Forward, Back",
    [
      pickIn("triage", acme),
      changeScan("triage", globex),
      walk("Back", "triage", acme),
      walk("Forward", "triage", globex),
      walk("Back", "triage", acme),
    ],
  ],
  [
    "a rename, then each screen that names the client",
    [...pickAcmeEverywhere, rename, renamedIn("findings"), renamedIn("triage"), renamedInReport],
  ],
  [
    "an engagement renamed, then each screen that names it",
    [
      ...pickAcmeEverywhere,
      renameEngagement,
      engagementRenamedIn("findings"),
      engagementRenamedIn("triage"),
      engagementRenamedInReport,
    ],
  ],
  [
    "a deletion, then each screen of the client's scan, which offers nothing that acts on it",
    [
      ...pickAcmeEverywhere,
      deleteAcme,
      deletedIn("findings"),
      deletedIn("triage"),
      deletedInReport,
      backToDeletedPages,
    ],
  ],
];

describe("one client on screen", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  // A sequence walks the frame through several screens: on a loaded machine it takes longer than a
  // test of one screen is given.
  it.each(sequences)(
    "%s",
    async (_, steps) => {
      showFrame();
      for (const step of steps) await step();
    },
    walkTimeout,
  );
});
