import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { downscaleImage } from "../../../lib/downscaleImage";
import type { Client, Engagement } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { damagedDatabase, installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { ClientPage } from "./ClientPage";

vi.mock("../../../lib/downscaleImage", () => ({ downscaleImage: vi.fn() }));

const bare: Client = {
  id: "c1",
  name: "Acme",
  shortName: null,
  contactName: null,
  contactEmail: null,
  industry: null,
  logoPath: null,
  logo: null,
  ticketSystemEmail: null,
  notes: null,
  emailSubjectPrefix: null,
  isDeleted: false,
  createdAt: "2026-01-05T10:00:00Z",
  updatedAt: "2026-01-05T10:00:00Z",
};

const engagement = (id: string, status: string): Engagement =>
  ({
    id,
    clientId: "c1",
    name: `Engagement ${id}`,
    status,
    engagementType: null,
    referenceNumber: null,
    consultantName: null,
    startDate: null,
    endDate: "2026-03-31",
    createdAt: "2026-01-06T10:00:00Z",
  }) as Engagement;

function show(client: Client, overrides: Record<string, FakeHandler> = {}) {
  const bridge = installFakeBridge({
    get_engagements: () => "[]",
    get_client_contacts: () => "[]",
    ...overrides,
  });
  act(() => useNavigationStore.getState().setCurrentClient(client));
  render(withQueries(<ClientPage />));
  return bridge;
}

const chooseFile = (file: File) =>
  fireEvent.change(screen.getByTestId("client-logo-input"), { target: { files: [file] } });

describe("ClientPage", () => {
  beforeEach(() => {
    resetNavigationStore();
    vi.mocked(downscaleImage).mockReset();
  });

  it("says so without a current client", () => {
    installFakeBridge({});
    render(withQueries(<ClientPage />));
    expect(screen.getByText("No client selected.")).toBeInTheDocument();
  });

  it.each([
    ["no details", bare, "No details added yet.", null],
    ["only notes", { ...bare, notes: "Call first" }, "No details added yet.", "Call first"],
    ["an industry", { ...bare, industry: "Retail" }, "Retail", null],
  ])("shows a client with %s", async (_case, client, text, notes) => {
    show(client);
    expect(screen.getByText(text)).toBeInTheDocument();
    if (notes) expect(screen.getByText(notes)).toBeInTheDocument();
    if (client.industry) expect(screen.queryByText("No details added yet.")).toBeNull();
    expect(await screen.findByText("Create your first engagement for Acme")).toBeInTheDocument();
  });

  it("counts the engagements per status and names an empty tab", async () => {
    show(bare, {
      get_engagements: () =>
        JSON.stringify([engagement("e1", "archived"), engagement("e2", "archived")]),
    });
    expect(await screen.findByText("2 engagements")).toBeInTheDocument();
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "All (2)",
      "Active (0)",
      "Completed (0)",
      "Archived (2)",
    ]);
    expect(screen.getAllByText(/^\? → 2026-03-31$/)).toHaveLength(2);
    fireEvent.click(screen.getByRole("tab", { name: "Active (0)" }));
    expect(screen.getByText("No active engagements.")).toBeInTheDocument();
  });

  it("shows a failed engagement list without anything else of the block", async () => {
    show(bare, {
      get_engagements: () => {
        throw "no such table";
      },
    });
    expect(
      await screen.findByText("Failed to load engagements: no such table"),
    ).toBeInTheDocument();
    expect(screen.getByText("No engagements yet")).toBeInTheDocument();
    expect(screen.queryByRole("tablist")).toBeNull();
  });

  it.each([
    ["one byte over 5 MiB", 5 * 1024 * 1024 + 1, "resolve", "File exceeds 5MB limit."],
    ["an unreadable image", 10, "reject", "Failed to process image."],
  ] as const)("refuses %s and sends nothing", async (_case, size, outcome, message) => {
    if (outcome === "resolve")
      vi.mocked(downscaleImage).mockResolvedValue("data:image/png;base64,OK");
    else vi.mocked(downscaleImage).mockRejectedValue(new Error("Image processing timed out"));
    const bridge = show(bare);
    chooseFile(new File([new Uint8Array(size)], "logo.png", { type: "image/png" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.command)).not.toContain("save_client_logo");
  });

  it("stores the shrunk logo, shows it at once and takes the same file again after removal", async () => {
    vi.mocked(downscaleImage).mockResolvedValue("data:image/png;base64,SMALL");
    const withLogo = { ...bare, logo: "data:image/png;base64,SMALL" };
    const bridge = show(bare, {
      save_client_logo: () => JSON.stringify(withLogo),
      remove_client_logo: () => JSON.stringify(bare),
    });
    const file = new File([new Uint8Array(5 * 1024 * 1024)], "logo.png", { type: "image/png" });
    chooseFile(file);
    expect(await screen.findByAltText("Client logo")).toHaveAttribute("src", withLogo.logo);
    expect(downscaleImage).toHaveBeenCalledWith(expect.stringMatching(/^data:/), 450, 225);
    expect(bridge.calls.find((c) => c.command === "save_client_logo")?.args).toEqual({
      clientId: "c1",
      logoBase64: "data:image/png;base64,SMALL",
    });
    expect(useNavigationStore.getState().currentClient).toEqual(withLogo);

    fireEvent.click(screen.getByRole("button", { name: "Remove logo" }));
    await screen.findByText("Upload logo");
    expect(screen.getByTestId("client-logo-input")).toHaveValue("");
    chooseFile(file);
    await screen.findByAltText("Client logo");
    expect(bridge.calls.filter((c) => c.command === "save_client_logo")).toHaveLength(2);
  });

  it("tells the user when the logo could not be stored", async () => {
    vi.mocked(downscaleImage).mockResolvedValue("data:image/png;base64,SMALL");
    show(bare, {
      save_client_logo: () => {
        throw "database is locked";
      },
    });
    chooseFile(new File(["x"], "logo.png", { type: "image/png" }));
    expect(await screen.findByText("database is locked")).toBeInTheDocument();
    expect(screen.queryByAltText("Client logo")).toBeNull();
  });

  it("deletes the client after confirmation and returns to the list with nothing selected", async () => {
    const bridge = show(bare, { delete_client: () => null });
    act(() => {
      useNavigationStore.getState().setCurrentEngagement(engagement("e1", "active"));
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent(
      'Delete "Acme"? This will permanently delete all engagements, scans, and findings associated with this client. This cannot be undone.',
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete Client" }));
    await waitFor(() => expect(useNavigationStore.getState().currentPage.page).toBe("home"));
    const nav = useNavigationStore.getState();
    expect([nav.currentClient, nav.currentEngagement, nav.currentScan]).toEqual([null, null, null]);
    expect(bridge.calls).toContainEqual({ command: "delete_client", args: { id: "c1" } });
  });

  it("keeps the confirmation open with the reason when the deletion fails", async () => {
    show(bare, {
      delete_client: () => {
        throw "FOREIGN KEY constraint failed";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete Client" }));
    expect(await screen.findByText("FOREIGN KEY constraint failed")).toBeInTheDocument();
    expect(useNavigationStore.getState().currentClient).toEqual(bare);
  });
});

describe("contacts", () => {
  beforeEach(resetNavigationStore);

  const ada = {
    id: "p1",
    clientId: "c1",
    name: "Ada",
    email: "ada@acme.example",
    role: null,
    phone: "123",
    createdAt: "",
    updatedAt: "",
  };

  it("adds a contact with empty fields as null and marks both contact lists stale", async () => {
    let list: unknown[] = [];
    const bridge = show(bare, {
      get_client_contacts: () => JSON.stringify(list),
      create_client_contact: (args) => {
        list = [{ ...ada, ...args }];
        return JSON.stringify(list[0]);
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "+ Add Contact" }));
    fireEvent.click(
      within(screen.getByRole("dialog")).getByRole("button", { name: "Add Contact" }),
    );
    expect(await screen.findByText("Name is required")).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: "Ada" } });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ada@acme.example" } });
    fireEvent.click(
      within(screen.getByRole("dialog")).getByRole("button", { name: "Add Contact" }),
    );
    expect(await screen.findByText("ada@acme.example")).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.command === "create_client_contact")?.args).toEqual({
      clientId: "c1",
      name: "Ada",
      email: "ada@acme.example",
      role: null,
      phone: null,
    });
  });

  it("edits a contact from its values and removes one after confirmation", async () => {
    const bridge = show(bare, {
      get_client_contacts: () => JSON.stringify([ada]),
      update_client_contact: () => JSON.stringify(ada),
      delete_client_contact: () => null,
    });
    const row = await screen.findByTestId("contact-row");
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    expect(screen.getByText("Edit Contact")).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("Phone"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(screen.queryByText("Edit Contact")).toBeNull());
    expect(bridge.calls.find((c) => c.command === "update_client_contact")?.args).toEqual({
      id: "p1",
      name: "Ada",
      email: "ada@acme.example",
      role: null,
      phone: null,
    });

    fireEvent.click(within(row).getByRole("button", { name: "Remove" }));
    expect(screen.getByText("Remove this contact? This cannot be undone.")).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.calls).toContainEqual({ command: "delete_client_contact", args: { id: "p1" } });
  });

  it("that cannot be read say why in their place, on the page and in Edit Client, with no Add", async () => {
    show(bare, {
      get_client_contacts: () => {
        throw damagedDatabase;
      },
    });
    const failure = `Failed to load contacts: ${damagedDatabase}`;
    const section = (await screen.findByText(failure)).closest("section")!;
    expect(within(section).queryByRole("button", { name: "+ Add Contact" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    const dialog = screen.getByRole("dialog");
    expect(await within(dialog).findByText(failure)).toBeInTheDocument();
    expect(within(dialog).queryByRole("button", { name: "+ Add" })).toBeNull();
    expect(screen.queryByText(/No contacts yet/)).toBeNull();
  });
});
