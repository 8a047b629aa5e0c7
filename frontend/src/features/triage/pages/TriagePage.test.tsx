import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Client, Engagement, Scan, TriageFinding } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import type { FakeHandler } from "../../../testing/fakeBridge";
import { acme, external, pentest, records, withQueries } from "../../../testing/scanRecords";
import { triageRow } from "../../../testing/triageRecords";
import { exportTriageCsv } from "../api/triageCsv";
import { TriagePage } from "./TriagePage";

const contact = { id: "p1", clientId: "c1", name: "Dana", email: null, role: null, phone: null };

// Triage rows kept by the fake back end, so that a save shows in the next fetch.
function backEnd(start: TriageFinding[], overrides: Record<string, FakeHandler> = {}) {
  const rows = start.map((r) => ({ ...r }));
  const bridge = records({
    get_triage_findings: ({ scanId }) => JSON.stringify(rows.filter((r) => r.scanId === scanId)),
    get_client_contacts: () => JSON.stringify([contact]),
    save_finding_triage: ({ findingId, ...fields }) => {
      const row = rows.find((r) => r.id === findingId)!;
      Object.assign(row, fields, { triageStatus: fields.triageStatus || null });
      return null;
    },
    ...overrides,
  });
  return { ...bridge, rows };
}

function chooseScan() {
  const nav = useNavigationStore.getState();
  nav.setTriageClient(acme as Client);
  nav.setTriageEngagement(pentest as Engagement);
  nav.setTriageScan(external as Scan);
}

const saves = (bridge: ReturnType<typeof backEnd>) =>
  bridge.calls.filter((c) => c.command === "save_finding_triage").map((c) => c.args);
const show = () => render(withQueries(<TriagePage />));

describe("TriagePage", () => {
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

  it("saves a status change with the row's other fields, and shows it only after the refetch", async () => {
    const bridge = backEnd([triageRow("a", { triagePriority: "low", triageNotes: "keep" })]);
    chooseScan();
    show();
    await screen.findByText("Finding a");
    expect(screen.getByRole("tab", { name: "Send to Client (0)" })).toBeVisible();
    fireEvent.change(screen.getByLabelText("Status of Finding a"), {
      target: { value: "send_email" },
    });
    expect(await screen.findByRole("tab", { name: "Send to Client (1)" })).toBeVisible();
    expect(screen.getByLabelText("Status of Finding a")).toHaveValue("send_email");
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

  it("keeps the stored value when an inline save fails", async () => {
    backEnd([triageRow("a")], {
      save_finding_triage: () => {
        throw "database is locked";
      },
    });
    chooseScan();
    show();
    await screen.findByText("Finding a");
    const select = screen.getByLabelText("Priority of Finding a");
    fireEvent.change(select, { target: { value: "high" } });
    await act(() => Promise.resolve());
    expect(select).toHaveValue("");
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
    const a = { triageStatus: "open", triagePriority: "high", triageNotes: "na", riskNote: "ra" };
    const b = { triageStatus: "resolved", triagePriority: null, triageNotes: null, riskNote: null };
    const choose = (label: string, value: string) =>
      fireEvent.change(screen.getByLabelText(label), { target: { value } });

    it.each([
      [
        "a status alone keeps each row's priority, assignee and notes",
        { "Bulk status": "investigating" },
        [
          { ...a, findingId: "a", triageStatus: "investigating", assigneeId: "p1" },
          { ...b, findingId: "b", triageStatus: "investigating", assigneeId: "p1" },
        ],
      ],
      [
        "Untriaged, Not set and Unassigned clear the three fields and keep the notes",
        { "Bulk status": "", "Bulk priority": "", "Bulk assignee": "" },
        [
          { ...a, findingId: "a", triageStatus: "", triagePriority: null, assigneeId: null },
          { ...b, findingId: "b", triageStatus: "", assigneeId: null },
        ],
      ],
      [
        "a priority and Unassigned keep each row's status",
        { "Bulk priority": "low", "Bulk assignee": "" },
        [
          { ...a, findingId: "a", triagePriority: "low", assigneeId: null },
          { ...b, findingId: "b", triagePriority: "low", assigneeId: null },
        ],
      ],
    ])("%s", async (_, choices, expected) => {
      const bridge = backEnd(loaded());
      chooseScan();
      show();
      await screen.findByText("Finding a");
      fireEvent.click(screen.getByLabelText("Select Finding a"));
      fireEvent.click(screen.getByLabelText("Select Finding b"));
      expect(within(screen.getByTestId("bulk-bar")).getByText("2 selected")).toBeVisible();
      await waitFor(() => expect(screen.getByLabelText("Bulk assignee")).toBeEnabled());
      for (const [label, value] of Object.entries(choices)) choose(label, value);
      fireEvent.click(screen.getByRole("button", { name: "Apply" }));
      await waitFor(() => expect(screen.queryByTestId("bulk-bar")).toBeNull());
      expect(saves(bridge)).toEqual(expected);
      // The choices stay for the next selection.
      fireEvent.click(screen.getByLabelText("Select Finding c"));
      for (const [label, value] of Object.entries(choices))
        expect(screen.getByLabelText(label)).toHaveValue(value);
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
      const bridge = backEnd([...loaded(), triageRow("x", { scanId: "s2" })]);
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
      expect(saves(bridge).map((args) => args.findingId)).toEqual(["c", "a"]);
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
});
