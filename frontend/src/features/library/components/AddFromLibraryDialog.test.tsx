import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LibraryFinding } from "../../../lib/records";
import { damagedDatabase, installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { AddFromLibraryDialog } from "./AddFromLibraryDialog";

const entry = (id: string, title: string, category: string | null): LibraryFinding => ({
  id,
  title,
  severity: 3,
  category,
  description: null,
  recommendation: null,
  references: null,
  triagePriority: null,
  createdAt: null,
});
const sqli = entry("l1", "SQL injection", "Web");
const tls = entry("l2", "Weak TLS", null);

function backEnd(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_library_findings: () => JSON.stringify([sqli, tls]),
    get_library_categories: () => JSON.stringify(["Web"]),
    add_library_finding_to_scan: () => "{}",
    ...overrides,
  });
}

const button = (title: string) =>
  within(screen.getByText(title).closest("li")!).getByRole("button");

describe("AddFromLibraryDialog", () => {
  it("adds one entry at a time and marks what was added during this opening", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const bridge = backEnd({
      add_library_finding_to_scan: () => new Promise((resolve) => (finish = resolve)),
    });
    render(
      withQueries(<AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={() => undefined} />),
    );
    await screen.findByText("SQL injection");
    fireEvent.click(button("SQL injection"));
    // While the call runs no other entry can be added.
    await waitFor(() => expect(button("SQL injection")).toHaveTextContent("Adding…"));
    expect(button("Weak TLS")).toHaveTextContent("Adding…");
    expect(button("Weak TLS")).toBeDisabled();
    await act(async () => finish("{}"));
    await waitFor(() => expect(button("SQL injection")).toHaveTextContent("Added ✓"));
    expect(button("SQL injection")).toBeDisabled();
    expect(button("Weak TLS")).toHaveTextContent("Add");
    expect(button("Weak TLS")).toBeEnabled();
    expect(bridge.calls.filter((c) => c.command === "add_library_finding_to_scan")).toEqual([
      { command: "add_library_finding_to_scan", args: { libraryFindingId: "l1", scanId: "s1" } },
    ]);
  });

  it("forgets what was added once closed, so the same entry can be added again", async () => {
    const bridge = backEnd();
    const first = render(
      withQueries(<AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={() => undefined} />),
    );
    await screen.findByText("SQL injection");
    fireEvent.click(button("SQL injection"));
    await waitFor(() => expect(button("SQL injection")).toHaveTextContent("Added ✓"));
    first.unmount();
    render(
      withQueries(<AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={() => undefined} />),
    );
    await screen.findByText("SQL injection");
    expect(button("SQL injection")).toHaveTextContent("Add");
    fireEvent.click(button("SQL injection"));
    await waitFor(() => expect(button("SQL injection")).toHaveTextContent("Added ✓"));
    expect(bridge.calls.filter((c) => c.command === "add_library_finding_to_scan")).toHaveLength(2);
  });

  it("shows a failed addition until dismissed and leaves the entry addable", async () => {
    backEnd({
      add_library_finding_to_scan: () => {
        throw "Query returned no rows";
      },
    });
    render(
      withQueries(<AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={() => undefined} />),
    );
    await screen.findByText("SQL injection");
    fireEvent.click(button("SQL injection"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Query returned no rows");
    expect(button("SQL injection")).toHaveTextContent("Add");
    expect(button("SQL injection")).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("fetches with the search and category, sending empty ones as null", async () => {
    const bridge = backEnd({
      get_library_findings: (args) => JSON.stringify(args.search || args.category ? [] : [sqli]),
    });
    render(
      withQueries(<AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={() => undefined} />),
    );
    await screen.findByText("SQL injection");
    fireEvent.change(screen.getByLabelText("Search"), { target: { value: "50%_" } });
    expect(await screen.findByText("No findings match your filters.")).toBeVisible();
    fireEvent.change(screen.getByLabelText("Search"), { target: { value: "" } });
    fireEvent.change(await screen.findByLabelText("Category"), { target: { value: "Web" } });
    await screen.findByText("No findings match your filters.");
    const fetches = bridge.calls
      .filter((c) => c.command === "get_library_findings")
      .map((c) => c.args);
    // Going back to an empty search may fetch the full list again; it never sends an empty text.
    expect(fetches).toContainEqual({ search: "50%_", category: null });
    expect(fetches).toContainEqual({ search: null, category: "Web" });
    expect(fetches.every((a) => a.search !== "" && a.category !== "")).toBe(true);
  });

  it("reads as an empty library when it holds no entries", async () => {
    backEnd({ get_library_findings: () => "[]" });
    render(
      withQueries(<AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={() => undefined} />),
    );
    expect(await screen.findByText("Your finding library is empty.")).toBeVisible();
  });

  it.each([
    ["the first load", ""],
    ["a search", "SQL"],
  ])(
    "when %s fails, says why in the list's place, with no entries to add and no empty text",
    async (_name, search) => {
      backEnd({
        get_library_findings: (args) => {
          if (args.search === (search || null)) throw damagedDatabase;
          return JSON.stringify([sqli, tls]);
        },
      });
      render(
        withQueries(
          <AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={() => undefined} />,
        ),
      );
      if (search !== "") {
        await screen.findByText("SQL injection");
        fireEvent.change(screen.getByLabelText("Search"), { target: { value: search } });
      }
      expect(await screen.findByRole("alert")).toHaveTextContent(
        `Failed to load finding library: ${damagedDatabase}`,
      );
      expect(screen.queryByText("SQL injection")).toBeNull();
      expect(screen.queryByRole("button", { name: "Add" })).toBeNull();
      expect(screen.queryByText("Your finding library is empty.")).toBeNull();
      expect(screen.queryByText("No findings match your filters.")).toBeNull();
    },
  );

  it.each([
    ["Done", () => fireEvent.click(screen.getByRole("button", { name: "Done" }))],
    ["×", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["the backdrop", () => fireEvent.click(screen.getByRole("dialog").parentElement!)],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
  ])("closes with %s", async (_name, act) => {
    backEnd();
    const onClose = vi.fn();
    render(withQueries(<AddFromLibraryDialog scanId="s1" engagementId="e1" onClose={onClose} />));
    await screen.findByText("SQL injection");
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
