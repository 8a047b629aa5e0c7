import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { LibraryFinding } from "../../../lib/records";
import { damagedDatabase, type FakeHandler } from "../../../testing/fakeBridge";
import { records, withQueries } from "../../../testing/scanRecords";
import { exportLibraryCsv } from "../api/libraryCsv";
import { FindingLibraryPage } from "./FindingLibraryPage";

const entry = (id: string, title: string, category: string | null): LibraryFinding => ({
  id,
  title,
  severity: 3,
  category,
  description: "Details",
  recommendation: null,
  references: null,
  triagePriority: "high",
  createdAt: null,
});

// A library kept by the fake back end, so that writes show in the next fetch.
function library(start: LibraryFinding[], overrides: Record<string, FakeHandler> = {}) {
  let entries = [...start];
  const bridge = records({
    get_library_findings: ({ search, category }) =>
      JSON.stringify(
        entries.filter(
          (e) =>
            (!search || e.title.toLowerCase().includes(String(search).toLowerCase())) &&
            (!category || e.category === category),
        ),
      ),
    get_library_categories: () =>
      JSON.stringify([...new Set(entries.flatMap((e) => (e.category ? [e.category] : [])))].sort()),
    create_library_finding: (args) => {
      const created = { ...entry(`l${entries.length + 9}`, "", null), ...args };
      entries.push(created as LibraryFinding);
      return JSON.stringify(created);
    },
    update_library_finding: () => null,
    delete_library_finding: ({ id }) => {
      entries = entries.filter((e) => e.id !== id);
      return null;
    },
    set_setting: () => null,
    add_library_finding_to_scan: () => "{}",
    ...overrides,
  });
  return bridge;
}

const sqli = entry("l1", "SQL injection", "Web");
const tls = entry("l2", "Weak TLS", "Network");
const show = () => render(withQueries(<FindingLibraryPage />));
const categoryNames = () =>
  within(screen.getByLabelText("Category"))
    .getAllByRole("option")
    .map((o) => o.textContent);

describe("FindingLibraryPage", () => {
  it("opens as a table when the stored layout is list, and stores a switch without waiting", async () => {
    const bridge = library([sqli], {
      get_settings: () => JSON.stringify({ libraryViewMode: "list" }),
    });
    show();
    const row = (await screen.findByText("SQL injection")).closest("tr")!;
    expect(
      within(row)
        .getAllByRole("cell")
        .map((c) => c.textContent),
    ).toEqual(["High", "SQL injection", "Web", "High", "Add to ScanEditDelete"]);
    fireEvent.click(screen.getByRole("button", { name: "Card view" }));
    expect(screen.queryByRole("table")).toBeNull();
    expect(screen.getAllByTestId("library-card")).toHaveLength(1);
    expect(bridge.calls).toContainEqual({
      command: "set_setting",
      args: { key: "libraryViewMode", value: "card" },
    });
  });

  it("tells an empty library from a search that matches nothing, and clears the filters", async () => {
    library([sqli]);
    show();
    await screen.findByText("SQL injection");
    fireEvent.change(screen.getByLabelText("Search"), { target: { value: "nothing" } });
    expect(await screen.findByText("No findings match")).toBeVisible();
    fireEvent.click(screen.getByRole("button", { name: "Clear Filters" }));
    expect(await screen.findByText("SQL injection")).toBeVisible();
    expect(screen.getByLabelText("Search")).toHaveValue("");
  });

  it("shows the empty library without a filter row", async () => {
    library([]);
    show();
    expect(await screen.findByText("Your finding library is empty")).toBeVisible();
    expect(screen.queryByLabelText("Search")).toBeNull();
  });

  it("saves a new entry with the title trimmed and the category as typed; blanks cannot be saved", async () => {
    const bridge = library([]);
    show();
    fireEvent.click(await screen.findByRole("button", { name: "+ New Finding" }));
    const save = screen.getByRole("button", { name: "Save Finding" });
    fireEvent.change(screen.getByLabelText(/Title/), { target: { value: "   " } });
    expect(save).toBeDisabled();
    fireEvent.change(screen.getByLabelText(/Title/), { target: { value: "  Open relay " } });
    fireEvent.change(screen.getByLabelText("Category"), { target: { value: " Mail " } });
    fireEvent.click(screen.getByRole("button", { name: "Critical" }));
    fireEvent.click(save);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "New Finding" })).toBeNull());
    expect(bridge.calls.find((c) => c.command === "create_library_finding")?.args).toEqual({
      title: "Open relay",
      severity: 4,
      category: " Mail ",
      description: null,
      recommendation: null,
      refs: null,
      triagePriority: null,
    });
    expect(await screen.findByText("Open relay")).toBeVisible();
  });

  it("keeps the form and shows the error when a save fails", async () => {
    library([sqli], {
      update_library_finding: () => {
        throw "database is locked";
      },
    });
    show();
    fireEvent.click(within(await screen.findByTestId("library-card")).getByText("Edit"));
    const dialog = screen.getByRole("dialog", { name: "Edit Finding" });
    expect(within(dialog).getByLabelText(/Title/)).toHaveValue("SQL injection");
    fireEvent.click(within(dialog).getByRole("button", { name: "Save Finding" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("database is locked");
    expect(within(dialog).getByLabelText(/Title/)).toHaveValue("SQL injection");
  });

  it("deletes after confirmation and drops a category that lost its last entry", async () => {
    const bridge = library([sqli, tls]);
    show();
    await screen.findByText("Weak TLS");
    await waitFor(() => expect(categoryNames()).toEqual(["All Categories", "Network", "Web"]));
    const card = screen.getByText("Weak TLS").closest("[data-testid=library-card]")!;
    fireEvent.click(within(card as HTMLElement).getByText("Delete"));
    expect(
      screen.getByText('Delete "Weak TLS" from the library? This cannot be undone.'),
    ).toBeVisible();
    fireEvent.click(screen.getByRole("button", { name: "Delete Finding" }));
    await waitFor(() => expect(screen.queryByText("Weak TLS")).toBeNull());
    await waitFor(() => expect(categoryNames()).toEqual(["All Categories", "Web"]));
    expect(bridge.calls).toContainEqual({ command: "delete_library_finding", args: { id: "l2" } });
  });

  it("shows a failed delete above the list until dismissed", async () => {
    library([sqli], {
      delete_library_finding: () => {
        throw "FOREIGN KEY constraint failed";
      },
    });
    show();
    fireEvent.click(within(await screen.findByTestId("library-card")).getByText("Delete"));
    fireEvent.click(screen.getByRole("button", { name: "Delete Finding" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("FOREIGN KEY constraint failed");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("SQL injection")).toBeVisible();
  });

  it("adds an entry to a chosen scan, and a new client choice empties the scan", async () => {
    const bridge = library([sqli]);
    show();
    fireEvent.click(within(await screen.findByTestId("library-card")).getByText("Add to Scan"));
    const dialog = screen.getByRole("dialog", { name: "Add to Scan" });
    const add = within(dialog).getByRole("button", { name: "Add Finding" });
    const choose = async (label: string, value: string) => {
      const select = within(dialog).getByLabelText(label);
      await waitFor(() => expect(select).toBeEnabled());
      await within(select).findByRole("option", { name: new RegExp(value) });
      fireEvent.change(select, {
        target: {
          value: within(select)
            .getByRole("option", { name: new RegExp(value) })
            .getAttribute("value"),
        },
      });
    };
    await choose("Client", "Acme");
    await choose("Engagement", "Q3 Pentest");
    await choose("Scan", "External");
    expect(add).toBeEnabled();
    fireEvent.change(within(dialog).getByLabelText("Client"), { target: { value: "" } });
    expect(within(dialog).getByLabelText("Scan")).toHaveValue("");
    expect(within(dialog).getByLabelText("Scan")).toBeDisabled();
    expect(add).toBeDisabled();
    await choose("Client", "Acme");
    await choose("Engagement", "Q3 Pentest");
    await choose("Scan", "External");
    fireEvent.click(add);
    expect(await within(dialog).findByText("Added to scan ✓")).toBeVisible();
    expect(bridge.calls).toContainEqual({
      command: "add_library_finding_to_scan",
      args: { libraryFindingId: "l1", scanId: "s1" },
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 1600)));
    expect(screen.queryByRole("dialog", { name: "Add to Scan" })).toBeNull();
  });

  it("says where the CSV export was written", async () => {
    library([sqli], {
      "plugin:dialog|save": () => "/home/me/finding-library.csv",
      write_csv_export: () => null,
    });
    render(withQueries(<FindingLibraryPage onExportCsv={exportLibraryCsv} />));
    fireEvent.click(await screen.findByRole("button", { name: "Export CSV" }));
    expect(await screen.findByText("Saved to /home/me/finding-library.csv")).toBeVisible();
  });

  it.each([
    ["the first load", ""],
    ["a search", "SQL"],
  ])(
    "when %s fails, says why in the list's place, with no entries, empty text or export",
    async (_name, search) => {
      library([sqli], {
        get_library_findings: (args) => {
          if (args.search === (search || null)) throw damagedDatabase;
          return JSON.stringify([sqli]);
        },
      });
      render(withQueries(<FindingLibraryPage onExportCsv={exportLibraryCsv} />));
      if (search !== "") {
        await screen.findByRole("button", { name: "Export CSV" });
        fireEvent.change(screen.getByLabelText("Search"), { target: { value: search } });
      }
      expect(await screen.findByRole("alert")).toHaveTextContent(
        `Failed to load finding library: ${damagedDatabase}`,
      );
      expect(screen.queryByText("SQL injection")).toBeNull();
      expect(screen.queryByText("Your finding library is empty")).toBeNull();
      expect(screen.queryByText("No findings match")).toBeNull();
      expect(screen.queryByRole("button", { name: "Export CSV" })).toBeNull();
    },
  );
});
