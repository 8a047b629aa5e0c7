import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Client, FindingDetail, Scan } from "../../../lib/records";
import { navigationStore, resetNavigationStore } from "../../../stores/navigationStore";
import { damagedDatabase, installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { findingDetail } from "../../../testing/findingRecords";
import { acme, external, withQueries } from "../../../testing/scanRecords";
import { FindingDetailPage } from "./FindingDetailPage";

function show(finding: FindingDetail, overrides: Record<string, FakeHandler> = {}) {
  let current = finding;
  const bridge = installFakeBridge({
    get_finding: () => JSON.stringify(current),
    get_triage_history: () => "[]",
    update_finding: () => null,
    mark_finding_reviewed: () => {
      current = { ...current, isReviewed: !current.isReviewed };
      return null;
    },
    save_finding_notes: () => null,
    log_frontend_event: () => null,
    ...overrides,
  });
  act(() => {
    const nav = navigationStore.getState();
    nav.setFindingsScan(external as Scan);
    nav.setFindingNavList(["f0", finding.id, "f2"], "findings", "s1");
    nav.navigateTo({ page: "finding-detail", findingId: finding.id });
  });
  render(withQueries(<FindingDetailPage />));
  return bridge;
}

const callsOf = (bridge: ReturnType<typeof installFakeBridge>, command: string) =>
  bridge.calls.filter((c) => c.command === command).map((c) => c.args);

describe("FindingDetailPage", () => {
  beforeEach(() => resetNavigationStore());

  it.each([
    ["an override that differs", { consultantSeverity: 4, originalSeverity: 1 }, "Critical", true],
    [
      "an override equal to the original",
      { consultantSeverity: 2, originalSeverity: 2 },
      "Medium",
      false,
    ],
    ["no override", { consultantSeverity: null, originalSeverity: 3 }, "High", false],
  ])("marks %s", async (_case, severities, badge, showsOriginal) => {
    show(findingDetail(severities));
    const marks = await screen.findByTestId("finding-marks");
    expect(marks).toHaveTextContent(badge);
    expect(marks.textContent?.includes("original:")).toBe(showsOriginal);
  });

  it("starts from the effective texts and sends an emptied one as null", async () => {
    const bridge = show(findingDetail({ consultantTitle: "Mine", originalSeverity: 2 }));
    expect(await screen.findByLabelText("Title")).toHaveValue("Mine");
    expect(screen.getByLabelText("Description")).toHaveValue("Original description");
    expect(screen.queryByRole("button", { name: "Save Changes" })).toBeNull();

    // The original's button makes an override; the same button again removes it.
    fireEvent.click(screen.getByRole("button", { name: "Medium" }));
    expect(screen.getByRole("button", { name: "Reset to original" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Medium" }));
    expect(screen.queryByRole("button", { name: "Reset to original" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Critical" }));

    fireEvent.change(screen.getByLabelText("Description"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() =>
      expect(callsOf(bridge, "update_finding")).toEqual([
        {
          findingId: "f1",
          consultantTitle: "Mine",
          consultantDescription: null,
          consultantSolution: "Original solution",
          consultantSeverity: 4,
        },
      ]),
    );
    expect(await screen.findByText("Saved ✓")).toBeInTheDocument();
  });

  it("acts on single keys only outside fields and without Ctrl", async () => {
    const bridge = show(findingDetail());
    const description = await screen.findByLabelText("Description");
    fireEvent.keyDown(description, { key: "r" });
    fireEvent.keyDown(window, { key: "r", ctrlKey: true });
    expect(callsOf(bridge, "mark_finding_reviewed")).toEqual([]);
    fireEvent.keyDown(window, { key: "R" });
    await waitFor(() => expect(callsOf(bridge, "mark_finding_reviewed")).toHaveLength(1));
    expect(await screen.findByRole("button", { name: "✓ Reviewed" })).toBeInTheDocument();

    fireEvent.keyDown(window, { key: "n" });
    expect(navigationStore.getState().currentPage).toEqual({
      page: "finding-detail",
      findingId: "f2",
    });
  });

  it("opens the dismiss panel on D with the focus in its reason, and Escape closes it", async () => {
    show(findingDetail());
    await screen.findByLabelText("Title");
    fireEvent.keyDown(window, { key: "d" });
    const reason = await screen.findByLabelText("Reason for dismissal (optional)");
    expect(reason).toHaveFocus();
    fireEvent.keyDown(reason, { key: "Escape" });
    expect(screen.queryByLabelText("Reason for dismissal (optional)")).toBeNull();
  });

  it("drops unsaved edits when a write brings the record back", async () => {
    show(findingDetail());
    fireEvent.change(await screen.findByLabelText("Title"), { target: { value: "Edited" } });
    fireEvent.click(screen.getByRole("button", { name: "Mark Reviewed" }));
    await waitFor(() => expect(screen.getByLabelText("Title")).toHaveValue("Original title"));
    expect(screen.queryByRole("button", { name: "Save Changes" })).toBeNull();
  });

  it("tells the user when the notes were not saved", async () => {
    show(findingDetail(), {
      save_finding_notes: () => {
        throw "database is locked";
      },
    });
    const notes = await screen.findByLabelText(/^Notes/);
    fireEvent.change(notes, { target: { value: "call back" } });
    fireEvent.blur(notes);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to save notes: database is locked",
    );
    expect(screen.queryByText("Saved ✓")).toBeNull();
  });

  it("shows a failed load alone", async () => {
    show(findingDetail(), {
      get_finding: () => {
        throw "Query returned no rows";
      },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to load finding: Query returned no rows",
    );
  });

  it.each([
    ["contacts", "get_client_contacts", "Failed to load contacts", "Unassigned"],
    [
      "triage history",
      "get_triage_history",
      "Failed to load triage history",
      "No triage activity yet.",
    ],
  ])(
    "when the %s fail to load, says why in their place, and a triage save keeps the assignee",
    async (_name, command, failure, emptyText) => {
      act(() => navigationStore.getState().setFindingsClient(acme as Client));
      const dana = { id: "p1", clientId: "c1", name: "Dana", email: null, role: null, phone: null };
      const bridge = show(findingDetail({ assigneeId: "p1" }), {
        get_client_contacts: () => JSON.stringify([dana]),
        save_finding_triage: () => null,
        [command]: () => {
          throw damagedDatabase;
        },
      });
      expect(await screen.findByRole("alert")).toHaveTextContent(`${failure}: ${damagedDatabase}`);
      expect(screen.queryByText(emptyText)).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Save Triage" }));
      await waitFor(() =>
        expect(callsOf(bridge, "save_finding_triage")).toEqual([
          expect.objectContaining({ assigneeId: "p1" }),
        ]),
      );
    },
  );
});
