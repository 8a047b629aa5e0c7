import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Client } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { EditClientDialog } from "../components/ClientDialogs";
import { ClientsPage } from "./ClientsPage";

const acme: Client = {
  id: "c1",
  name: "Acme",
  shortName: "ACM",
  contactName: "",
  contactEmail: "sec@acme.example",
  industry: null,
  logoPath: null,
  logo: null,
  ticketSystemEmail: "desk@acme.example",
  notes: "Old notes",
  emailSubjectPrefix: "[ACME]",
  isDeleted: false,
  createdAt: "2026-01-05T10:00:00Z",
  updatedAt: "2026-01-05T10:00:00Z",
};

function backEnd(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_clients: () => JSON.stringify([acme]),
    get_settings: () => "{}",
    set_setting: () => null,
    get_client_contacts: () => "[]",
    ...overrides,
  });
}

const type = (label: RegExp | string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("ClientsPage", () => {
  beforeEach(resetNavigationStore);

  it.each([
    [[], "No clients yet"],
    [[acme], "1 client"],
    [[acme, { ...acme, id: "c2", name: "Beta" }], "2 clients"],
  ])("counts the clients: %#", async (list, line) => {
    backEnd({ get_clients: () => JSON.stringify(list) });
    render(withQueries(<ClientsPage />));
    expect(await screen.findByText(line)).toBeInTheDocument();
    if (list.length === 0)
      expect(await screen.findByText("Create your first client to get started")).toBeVisible();
  });

  it("shows the stored table layout, keeps an empty contact cell empty and opens a client", async () => {
    backEnd({ get_settings: () => JSON.stringify({ clientsViewMode: "list" }) });
    render(withQueries(<ClientsPage />));
    const row = (await screen.findByText("Acme")).closest("tr")!;
    const cells = within(row).getAllByRole("cell");
    expect(cells.map((c) => c.textContent)).toEqual([
      "Acme (ACM)",
      "",
      "—",
      new Date(acme.createdAt).toLocaleDateString(),
      "→",
    ]);
    fireEvent.click(row);
    const nav = useNavigationStore.getState();
    expect(nav.currentClient?.id).toBe("c1");
    expect(nav.currentPage).toEqual({ page: "client", clientId: "c1" });
  });

  // In either view a client is a Tab stop of its own, and Enter on it opens it.
  it.each(["card", "list"])("opens a client with Enter in the %s view", async (view) => {
    backEnd({ get_settings: () => JSON.stringify({ clientsViewMode: view }) });
    render(withQueries(<ClientsPage />));
    await screen.findByText("Acme");
    await waitFor(() => expect(screen.queryByRole("table") !== null).toBe(view === "list"));
    const entry = screen.getByText("Acme").closest<HTMLElement>("tr, button")!;
    expect(entry.tabIndex).toBe(0);
    entry.focus();
    fireEvent.keyDown(entry, { key: "Enter" });
    if (view === "card") fireEvent.click(entry); // a button's Enter is its click
    expect(useNavigationStore.getState().currentPage).toEqual({ page: "client", clientId: "c1" });
  });

  it("switches the layout at once and stores the choice", async () => {
    const bridge = backEnd();
    render(withQueries(<ClientsPage />));
    await screen.findByText("Acme");
    expect(screen.queryByRole("table")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "List view" }));
    expect(screen.getByRole("table")).toBeInTheDocument();
    expect(bridge.calls).toContainEqual({
      command: "set_setting",
      args: { key: "clientsViewMode", value: "list" },
    });
  });

  it("names a failed load, without spinner or empty state, and hides the banner for the visit", async () => {
    backEnd({
      get_clients: () => {
        throw "database is locked";
      },
    });
    render(withQueries(<ClientsPage />));
    expect(
      await screen.findByText("Failed to load clients: database is locked"),
    ).toBeInTheDocument();
    expect(screen.queryByText("Create your first client to get started")).toBeNull();
    expect(screen.queryByText("Loading clients...")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("NewClientDialog", () => {
  beforeEach(resetNavigationStore);

  it("refuses a blank name, then sends the name as typed and empty fields as null", async () => {
    const bridge = backEnd({ get_clients: () => "[]", create_client: () => "new-id" });
    render(withQueries(<ClientsPage />));
    fireEvent.click(await screen.findByRole("button", { name: "+ New Client" }));
    type(/Client Name/, "   ");
    fireEvent.click(
      within(screen.getByRole("dialog")).getByRole("button", { name: "Create Client" }),
    );
    expect(await screen.findByText("Client name is required")).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.command)).not.toContain("create_client");

    type(/Client Name/, " Acme");
    type("Industry", "Retail");
    fireEvent.click(
      within(screen.getByRole("dialog")).getByRole("button", { name: "Create Client" }),
    );
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.calls.find((c) => c.command === "create_client")?.args).toEqual({
      name: " Acme",
      shortName: null,
      contactName: null,
      contactEmail: null,
      industry: "Retail",
      notes: null,
      ticketSystemEmail: null,
    });
  });

  it("keeps the typed values and shows the back end's text when the create fails", async () => {
    backEnd({
      get_clients: () => "[]",
      create_client: () => {
        throw "disk full";
      },
    });
    render(withQueries(<ClientsPage />));
    fireEvent.click(await screen.findByRole("button", { name: "+ New Client" }));
    type(/Client Name/, "Acme");
    fireEvent.click(
      within(screen.getByRole("dialog")).getByRole("button", { name: "Create Client" }),
    );
    expect(await screen.findByText("disk full")).toBeInTheDocument();
    expect(screen.getByLabelText(/Client Name/)).toHaveValue("Acme");
  });
});

describe("EditClientDialog", () => {
  beforeEach(resetNavigationStore);

  it("starts from the stored values, clears an emptied field and shows the answer at once", async () => {
    const updated = { ...acme, notes: null, name: "Acme Ltd" };
    const bridge = backEnd({ update_client: () => JSON.stringify(updated) });
    let closed = false;
    render(withQueries(<EditClientDialog client={acme} onClose={() => (closed = true)} />));
    expect(screen.getByLabelText("Email Subject Prefix")).toHaveValue("[ACME]");
    type(/Client Name/, "Acme Ltd");
    type("Notes", "");
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(closed).toBe(true));
    expect(bridge.calls.find((c) => c.command === "update_client")?.args).toEqual({
      id: "c1",
      name: "Acme Ltd",
      shortName: "ACM",
      contactName: null,
      contactEmail: "sec@acme.example",
      industry: null,
      notes: null,
      ticketSystemEmail: "desk@acme.example",
      emailSubjectPrefix: "[ACME]",
    });
    expect(useNavigationStore.getState().currentClient).toEqual(updated);
  });

  it("shows an unreadable answer as the parser's error", async () => {
    backEnd({ update_client: () => "not json" });
    render(withQueries(<EditClientDialog client={acme} onClose={() => undefined} />));
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(await screen.findByText(/^Error: Failed to load client details\./)).toBeInTheDocument();
  });
});
