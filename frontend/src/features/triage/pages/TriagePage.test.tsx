import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Client, Engagement, Scan, TriageFinding } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { damagedDatabase, type FakeHandler } from "../../../testing/fakeBridge";
import { acme, external, pentest, records, withQueries } from "../../../testing/scanRecords";
import { triageRow } from "../../../testing/triageRecords";
import { exportTriageCsv } from "../api/triageCsv";
import { TriagePage } from "./TriagePage";

const contact = { id: "p1", clientId: "c1", name: "Dana", email: null, role: null, phone: null };

// One save as the back end stores it.
function storeSave(rows: TriageFinding[], { findingId, ...fields }: Record<string, unknown>) {
  const row = rows.find((r) => r.id === findingId)!;
  Object.assign(row, fields, { triageStatus: fields.triageStatus || null, isReviewed: true });
  return null;
}

// Triage rows kept by the fake back end, so that a save shows in the next fetch. While `held.on`,
// a fetch answers only when `held.answer()` is called.
function backEnd(start: TriageFinding[], overrides: Record<string, FakeHandler> = {}) {
  const rows = start.map((r) => ({ ...r }));
  const held = { on: false, answer: () => {} };
  const bridge = records({
    get_triage_findings: ({ scanId }) => {
      const answer = JSON.stringify(rows.filter((r) => r.scanId === scanId));
      return held.on ? new Promise((resolve) => (held.answer = () => resolve(answer))) : answer;
    },
    get_client_contacts: () => JSON.stringify([contact]),
    save_finding_triage: (args) => storeSave(rows, args),
    // The chosen fields only, the empty text as none (the back end's own tests hold the rest).
    bulk_save_finding_triage: ({ findingIds, triageStatus, triagePriority, assigneeId }) => {
      const chosen = Object.entries({ triageStatus, triagePriority, assigneeId })
        .filter(([, value]) => value !== null)
        .map(([key, value]) => [key, value || null]);
      for (const row of rows.filter((r) => (findingIds as string[]).includes(r.id)))
        Object.assign(row, Object.fromEntries(chosen));
      return null;
    },
    ...overrides,
  });
  return { ...bridge, rows, held };
}

function chooseScan() {
  const nav = useNavigationStore.getState();
  nav.setTriageClient(acme as Client);
  nav.setTriageEngagement(pentest as Engagement);
  nav.setTriageScan(external as Scan);
}

const callsOf = (bridge: ReturnType<typeof backEnd>, command: string) =>
  bridge.calls.filter((c) => c.command === command).map((c) => c.args);
const saves = (bridge: ReturnType<typeof backEnd>) => callsOf(bridge, "save_finding_triage");
const bulkSaves = (bridge: ReturnType<typeof backEnd>) =>
  callsOf(bridge, "bulk_save_finding_triage");
const show = () => render(withQueries(<TriagePage />));

describe("TriagePage", () => {
  it("shows eight skeleton rows while the scan's findings load", async () => {
    const bridge = backEnd([triageRow("a")]);
    bridge.held.on = true;
    chooseScan();
    show();
    const loading = await screen.findByRole("table", { name: "Loading findings" });
    expect(within(loading).getAllByRole("row")).toHaveLength(8);
    act(() => bridge.held.answer());
    await waitFor(() =>
      expect(screen.queryByRole("table", { name: "Loading findings" })).toBeNull(),
    );
  });

  beforeEach(resetNavigationStore);

  it("asks for a scan when none is chosen", async () => {
    backEnd([]);
    show();
    expect(screen.getByText("No scan selected")).toBeVisible();
    const buttons = screen.getAllByRole("button", { name: "Select Scan" });
    expect(buttons).toHaveLength(2);
    for (const button of buttons) {
      useNavigationStore.getState().setShowTriageScanSelector(false);
      fireEvent.click(button);
      expect(useNavigationStore.getState().showTriageScanSelector).toBe(true);
    }
    expect(screen.getByText("Select a scan to start triaging")).toBeVisible();
  });

  it("hands the scan, its engagement and its client to the findings selection", async () => {
    backEnd([triageRow("a")]);
    chooseScan();
    show();
    await screen.findByText("Finding a");
    expect(screen.getByText("Acme · Q3 Pentest · External")).toBeVisible();
    const nav = useNavigationStore.getState();
    expect([nav.findingsScan?.id, nav.findingsClient?.id, nav.findingsEngagement?.id]).toEqual([
      "s1",
      "c1",
      "e1",
    ]);
  });

  it("saves a status change with the row's other fields and shows it once stored, before the rows come again", async () => {
    let store = () => {};
    const bridge = backEnd([triageRow("a", { triagePriority: "low", triageNotes: "keep" })], {
      save_finding_triage: (args) =>
        new Promise((resolve) => (store = () => resolve(storeSave(bridge.rows, args)))),
    });
    chooseScan();
    show();
    await screen.findByText("Finding a");
    const fetches = () => callsOf(bridge, "get_triage_findings").length;
    const fetched = fetches();
    expect(screen.getByRole("tab", { name: "Send to Client (0)" })).toBeVisible();
    fireEvent.change(screen.getByLabelText("Status of Finding a"), {
      target: { value: "send_email" },
    });
    await waitFor(() => expect(saves(bridge)).toHaveLength(1));
    expect(screen.getByLabelText("Status of Finding a")).toHaveValue("");

    bridge.held.on = true;
    act(() => store());
    expect(await screen.findByRole("tab", { name: "Send to Client (1)" })).toBeVisible();
    expect(screen.getByLabelText("Status of Finding a")).toHaveValue("send_email");
    await waitFor(() => expect(fetches()).toBe(fetched + 1));
    act(() => bridge.held.answer());
    expect(saves(bridge)).toEqual([
      {
        findingId: "a",
        triageStatus: "send_email",
        triagePriority: "low",
        triageNotes: "keep",
        riskNote: null,
        assigneeId: null,
      },
    ]);
  });

  it("keeps the stored value when an inline save fails, and says why until a change is stored", async () => {
    let failing = true;
    const bridge = backEnd([triageRow("a")], {
      save_finding_triage: (args) => {
        if (failing) throw "database is locked";
        return storeSave(bridge.rows, args);
      },
    });
    chooseScan();
    show();
    await screen.findByText("Finding a");
    const select = screen.getByLabelText("Priority of Finding a");
    fireEvent.change(select, { target: { value: "high" } });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      'Failed to update "Finding a": database is locked',
    );
    expect(select).toHaveValue("");
    failing = false;
    fireEvent.change(select, { target: { value: "low" } });
    await waitFor(() => expect(select).toHaveValue("low"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  describe("bulk apply", () => {
    const loaded = () => [
      triageRow("a", {
        triageStatus: "open",
        triagePriority: "high",
        triageNotes: "na",
        riskNote: "ra",
        assigneeId: "p1",
      }),
      triageRow("b", { triageStatus: "resolved", assigneeId: "p1" }),
      triageRow("c"),
    ];
    const choose = (label: string, value: string) =>
      fireEvent.change(screen.getByLabelText(label), { target: { value } });

    // What the bar leaves at "No change" goes as null: each finding keeps its own value of it. Once
    // stored, the rows show it (status, priority, assignee of a and b) before they come again.
    it.each([
      [
        "a status alone",
        { "Bulk status": "investigating" },
        { triageStatus: "investigating", triagePriority: null, assigneeId: null },
        { a: ["investigating", "high", "p1"], b: ["investigating", "", "p1"] },
      ],
      [
        "Untriaged, Not set and Unassigned as the empty text",
        { "Bulk status": "", "Bulk priority": "", "Bulk assignee": "" },
        { triageStatus: "", triagePriority: "", assigneeId: "" },
        { a: ["", "", ""], b: ["", "", ""] },
      ],
      [
        "a priority and Unassigned",
        { "Bulk priority": "low", "Bulk assignee": "" },
        { triageStatus: null, triagePriority: "low", assigneeId: "" },
        { a: ["open", "low", ""], b: ["resolved", "low", ""] },
      ],
    ])("sends %s in one call, and shows what it stored", async (_, choices, sent, stored) => {
      const bridge = backEnd(loaded());
      chooseScan();
      show();
      await screen.findByText("Finding a");
      fireEvent.click(screen.getByLabelText("Select Finding a"));
      fireEvent.click(screen.getByLabelText("Select Finding b"));
      expect(within(screen.getByTestId("bulk-bar")).getByText("2 selected")).toBeVisible();
      await waitFor(() => expect(screen.getByLabelText("Bulk assignee")).toBeEnabled());
      for (const [label, value] of Object.entries(choices)) choose(label, value);
      bridge.held.on = true;
      fireEvent.click(screen.getByRole("button", { name: "Apply" }));
      await waitFor(() => expect(screen.queryByTestId("bulk-bar")).toBeNull());
      expect(bulkSaves(bridge)).toEqual([{ findingIds: ["a", "b"], ...sent }]);
      expect(saves(bridge)).toEqual([]);
      const shown = (id: string) =>
        ["Status", "Priority", "Assignee"].map(
          (field) =>
            (screen.getByLabelText(`${field} of Finding ${id}`) as HTMLSelectElement).value,
        );
      await waitFor(() => expect(shown("a")).toEqual(stored.a));
      expect(shown("b")).toEqual(stored.b);
      bridge.held.on = false;
      act(() => bridge.held.answer());
      await waitFor(() => expect(callsOf(bridge, "get_triage_findings").length).toBeGreaterThan(1));
      expect([shown("a"), shown("b")]).toEqual([stored.a, stored.b]);
      // The choices stay for the next selection.
      fireEvent.click(screen.getByLabelText("Select Finding c"));
      for (const [label, value] of Object.entries(choices))
        expect(screen.getByLabelText(label)).toHaveValue(value);
    });

    it("after a failed apply fetches the rows again, empties the selection and says why", async () => {
      const bridge = backEnd(loaded(), {
        bulk_save_finding_triage: () => {
          throw "database is locked";
        },
      });
      chooseScan();
      show();
      await screen.findByText("Finding a");
      const fetches = () => callsOf(bridge, "get_triage_findings").length;
      const before = fetches();
      fireEvent.click(screen.getByLabelText("Select Finding a"));
      choose("Bulk status", "resolved");
      fireEvent.click(screen.getByRole("button", { name: "Apply" }));
      await waitFor(() => expect(screen.queryByTestId("bulk-bar")).toBeNull());
      await waitFor(() => expect(fetches()).toBe(before + 1));
      expect(screen.getByLabelText("Select Finding a")).not.toBeChecked();
      expect(screen.getByRole("alert")).toHaveTextContent(
        "Failed to update the selected finding: database is locked",
      );
    });

    it("starts on No change, and sends nothing until a choice is made", async () => {
      const bridge = backEnd(loaded());
      chooseScan();
      show();
      await screen.findByText("Finding a");
      fireEvent.click(screen.getByLabelText("Select Finding a"));
      for (const label of ["Bulk status", "Bulk priority", "Bulk assignee"])
        expect(screen.getByLabelText(label)).toHaveDisplayValue("No change");
      const apply = screen.getByRole("button", { name: "Apply" });
      expect(apply).toBeDisabled();
      fireEvent.click(apply);
      choose("Bulk status", "open");
      choose("Bulk status", "__no_change__");
      expect(apply).toBeDisabled();
      expect(saves(bridge)).toEqual([]);
    });

    it("saves only rows of the scan shown that are still loaded", async () => {
      const internal = { ...external, id: "s2", name: "Internal" };
      const bridge = backEnd([...loaded(), triageRow("x", { scanId: "s2" })], {
        get_scans: () => JSON.stringify([internal, external]),
      });
      chooseScan();
      show();
      await screen.findByText("Finding a");
      fireEvent.click(screen.getByLabelText("Select Finding a"));
      act(() => useNavigationStore.getState().setTriageScan(internal as Scan));
      await screen.findByText("Finding x");
      expect(screen.queryByTestId("bulk-bar")).toBeNull();
      act(() => useNavigationStore.getState().setTriageScan(external as Scan));
      await screen.findByText("Finding a");
      expect(screen.queryByTestId("bulk-bar")).toBeNull();
      expect(screen.getByLabelText("Select Finding a")).not.toBeChecked();

      // b leaves the scan's rows (deleted elsewhere) while it is selected.
      fireEvent.click(screen.getByLabelText("Select Finding a"));
      fireEvent.click(screen.getByLabelText("Select Finding b"));
      bridge.rows.splice(1, 1);
      fireEvent.change(screen.getByLabelText("Status of Finding c"), { target: { value: "open" } });
      await waitFor(() => expect(screen.queryByText("Finding b")).toBeNull());
      choose("Bulk status", "investigating");
      fireEvent.click(screen.getByRole("button", { name: "Apply" }));
      await waitFor(() => expect(screen.queryByTestId("bulk-bar")).toBeNull());
      expect(saves(bridge).map((args) => args.findingId)).toEqual(["c"]);
      expect(bulkSaves(bridge).map((args) => args.findingIds)).toEqual([["a"]]);
    });
  });

  it("opens a finding with the rows shown, by click and by Enter, but not from its controls", async () => {
    backEnd([triageRow("a"), triageRow("b", { triageStatus: "open" }), triageRow("c")]);
    chooseScan();
    useNavigationStore.getState().setTriageStatusFilter("untriaged");
    show();
    await screen.findByText("Finding c");
    const rowOf = (title: string) => screen.getByRole("generic", { name: title });
    fireEvent.keyDown(screen.getByLabelText("Status of Finding c"), { key: "Enter" });
    fireEvent.click(screen.getByLabelText("Select Finding c"));
    expect(useNavigationStore.getState().currentPage.page).not.toBe("finding-detail");
    fireEvent.keyDown(rowOf("Finding c"), { key: "Enter" });
    let nav = useNavigationStore.getState();
    expect(nav.currentPage).toEqual({ page: "finding-detail", findingId: "c" });
    expect([nav.findingNavList, nav.findingNavSource, nav.findingNavScanId]).toEqual([
      ["a", "c"],
      "triage",
      "s1",
    ]);
    fireEvent.click(screen.getByText("Finding a"));
    nav = useNavigationStore.getState();
    expect(nav.currentPage).toEqual({ page: "finding-detail", findingId: "a" });
  });

  it("draws only the rows in view, and the rows further down and select all still reach every row", async () => {
    const many = Array.from({ length: 200 }, (_, i) => triageRow(`r${i}`));
    const bridge = backEnd(many);
    chooseScan();
    show();
    await screen.findByText("Finding r0");
    const drawn = () => screen.getAllByTestId("triage-row");
    expect(drawn().length).toBeGreaterThan(10);
    expect(drawn().length).toBeLessThan(60);
    expect(screen.queryByText("Finding r199")).toBeNull();

    // The scrolling box around the rows: the row's parent is moved to the first row drawn, its
    // parent holds the whole list's height.
    const box = drawn()[0].parentElement!.parentElement!.parentElement!;
    Object.defineProperty(box, "scrollTop", { configurable: true, value: 200 * 45 });
    fireEvent.scroll(box);
    const last = (await screen.findByText("Finding r199")).closest<HTMLElement>(
      '[data-testid="triage-row"]',
    )!;
    expect(screen.queryByText("Finding r0")).toBeNull();

    fireEvent.click(screen.getByLabelText("Select all shown"));
    expect(within(screen.getByTestId("bulk-bar")).getByText("200 selected")).toBeVisible();
    expect(screen.getByLabelText("Select Finding r199")).toBeChecked();
    fireEvent.change(screen.getByLabelText("Bulk status"), { target: { value: "open" } });
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    await waitFor(() => expect(screen.queryByTestId("bulk-bar")).toBeNull());
    expect(bulkSaves(bridge).map((args) => args.findingIds)).toEqual([many.map((r) => r.id)]);
    expect(await screen.findByText("Open (200)")).toBeVisible();

    last.focus();
    fireEvent.keyDown(last, { key: " " });
    const nav = useNavigationStore.getState();
    expect(nav.currentPage).toEqual({ page: "finding-detail", findingId: "r199" });
    expect(nav.findingNavList).toHaveLength(200);
  });

  it("Clear Filters resets the search and the tab, and the counts stay", async () => {
    backEnd([triageRow("a"), triageRow("b", { triageStatus: "open" })]);
    chooseScan();
    show();
    await screen.findByText("Finding a");
    fireEvent.click(screen.getByRole("tab", { name: "Open (1)" }));
    fireEvent.change(screen.getByLabelText("Search findings"), { target: { value: "zzz" } });
    expect(screen.getByText("Try a different search term or clear your filters.")).toBeVisible();
    fireEvent.click(screen.getByRole("button", { name: "Clear Filters" }));
    const nav = useNavigationStore.getState();
    expect([nav.triageSearchTerm, nav.triageStatusFilter]).toEqual(["", "all"]);
    expect(screen.getByRole("tab", { name: "All (2)" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tab", { name: "Open (1)" })).toBeVisible();
  });

  it("choosing + Add Assignee without the dialog saves nothing", async () => {
    const bridge = backEnd([triageRow("a", { assigneeId: "p1" })]);
    chooseScan();
    show();
    const select = await screen.findByLabelText("Assignee of Finding a");
    await waitFor(() => expect(select).toBeEnabled());
    fireEvent.change(select, { target: { value: "__add_new__" } });
    expect(saves(bridge)).toEqual([]);
    expect(select).toHaveValue("p1");
  });

  it("says where the CSV export was written", async () => {
    backEnd([triageRow("a")], {
      "plugin:dialog|save": () => "/home/me/triage-External.csv",
      write_csv_export: () => null,
    });
    chooseScan();
    render(withQueries(<TriagePage onExportCsv={exportTriageCsv} />));
    await screen.findByText("Finding a");
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    expect(await screen.findByText("Saved to /home/me/triage-External.csv")).toBeVisible();
  });

  it.each([
    ["the first fetch", 0, "findings"],
    ["the fetch after a save", 1, "findings"],
    ["the client's contacts' fetch", 0, "contacts"],
  ])(
    "when %s fails, says why in the rows' place, with no rows, counts, empty text or export",
    async (_, answered, failing) => {
      const rows = [triageRow("a")];
      let fetches = 0;
      backEnd(rows, {
        get_triage_findings: () => {
          if (failing !== "findings" || fetches++ < answered) return JSON.stringify(rows);
          throw damagedDatabase;
        },
        ...(failing === "contacts" && {
          get_client_contacts: () => {
            throw damagedDatabase;
          },
        }),
        save_finding_triage: () => null,
      });
      chooseScan();
      render(withQueries(<TriagePage onExportCsv={exportTriageCsv} />));
      if (answered > 0) {
        fireEvent.change(await screen.findByLabelText("Status of Finding a"), {
          target: { value: "open" },
        });
      }
      expect(await screen.findByRole("alert")).toHaveTextContent(
        `Failed to load ${failing}: ${damagedDatabase}`,
      );
      expect(screen.queryByText("Finding a")).toBeNull();
      expect(screen.queryByRole("tab")).toBeNull();
      expect(screen.queryByText("No findings match")).toBeNull();
      expect(screen.queryByRole("button", { name: "Export CSV" })).toBeNull();
    },
  );
});
