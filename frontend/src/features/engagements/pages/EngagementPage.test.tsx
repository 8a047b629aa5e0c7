import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { acme, external, pentest, records, withQueries } from "../../../testing/scanRecords";
import { NewEngagementDialog } from "../components/EngagementDialogs";
import { EngagementPage } from "./EngagementPage";

const engagement = {
  ...pentest,
  engagementType: "Red Team Exercise",
  referenceNumber: null,
  startDate: null,
  consultantName: null,
  reviewerName: null,
  notes: "first draft",
} as unknown as Engagement;

function show(record: Engagement, handlers: Parameters<typeof records>[0] = {}) {
  useNavigationStore.setState({ currentClient: acme as Client, currentEngagement: record });
  const bridge = records({ get_engagement_summary: () => "{}", ...handlers });
  render(withQueries(<EngagementPage />));
  return bridge;
}

const calls = (bridge: ReturnType<typeof records>, command: string) =>
  bridge.calls.filter((call) => call.command === command);

describe("EngagementPage", () => {
  beforeEach(resetNavigationStore);
  afterEach(() => vi.useRealTimers());

  it("shows only its sentence without a current engagement", () => {
    records();
    render(withQueries(<EngagementPage />));
    expect(document.body).toHaveTextContent(/^No engagement selected\.$/);
  });

  it("shows the period of an engagement with only an end date, and no rows for one without details", () => {
    show(engagement);
    expect(screen.getByTestId("engagement-details")).toHaveTextContent(
      `Period? → ${new Date(2026, 8, 30).toLocaleDateString()}`,
    );
    act(() => useNavigationStore.setState({ currentEngagement: { ...engagement, endDate: null } }));
    expect(screen.queryByTestId("engagement-details")).toBeNull();
  });

  it("saves untouched notes on blur and hides Saved ✓ two seconds after each save", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const bridge = show(engagement, { save_engagement_notes: () => null });
    const notes = screen.getByLabelText("Notes");
    fireEvent.blur(notes);
    await screen.findByText("Saved ✓");
    expect(calls(bridge, "save_engagement_notes")[0].args).toEqual({
      engagementId: "e1",
      notes: "first draft",
    });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    fireEvent.change(notes, { target: { value: "second" } });
    fireEvent.blur(notes);
    await waitFor(() => expect(calls(bridge, "save_engagement_notes")).toHaveLength(2));
    expect(useNavigationStore.getState().currentEngagement?.notes).toBe("second");
    // The first save's timer still runs out: the mark goes one second after the second save.
    await act(() => vi.advanceTimersByTimeAsync(1100));
    expect(screen.queryByText("Saved ✓")).toBeNull();
  });

  it("tells the user when the notes could not be saved", async () => {
    show(engagement, {
      save_engagement_notes: () => {
        throw "database is locked";
      },
    });
    fireEvent.blur(screen.getByLabelText("Notes"));
    expect(await screen.findByRole("alert")).toHaveTextContent("database is locked");
    expect(screen.queryByText("Saved ✓")).toBeNull();
  });

  it("keeps typed notes when the same engagement comes back changed, and takes another's", async () => {
    show(engagement, {
      update_engagement_status: () => JSON.stringify({ ...engagement, status: "completed" }),
    });
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "typing" } });
    fireEvent.change(screen.getByLabelText("Status"), { target: { value: "completed" } });
    await waitFor(() =>
      expect(useNavigationStore.getState().currentEngagement?.status).toBe("completed"),
    );
    expect(screen.getByLabelText("Notes")).toHaveProperty("value", "typing");
    act(() =>
      useNavigationStore.setState({
        currentEngagement: { ...engagement, id: "e2", notes: "other" },
      }),
    );
    expect(screen.getByLabelText("Notes")).toHaveProperty("value", "other");
  });

  it("deletes after confirmation and lands on the client page with no current scan", async () => {
    const bridge = show(engagement, { delete_engagement: () => null });
    act(() => useNavigationStore.getState().setCurrentScan(external as Scan));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("dialog")).toHaveTextContent(
      'Delete "Q3 Pentest"? This will permanently delete all scans and findings associated with this engagement. This cannot be undone.',
    );
    fireEvent.click(screen.getByRole("button", { name: "Delete Engagement" }));
    await waitFor(() =>
      expect(useNavigationStore.getState().currentPage).toEqual({ page: "client", clientId: "c1" }),
    );
    const state = useNavigationStore.getState();
    expect([state.currentEngagement, state.currentScan]).toEqual([null, null]);
    expect(calls(bridge, "delete_engagement")[0].args).toEqual({ id: "e1" });
  });

  it("names a failed summary", async () => {
    show(engagement, {
      get_engagement_summary: () => {
        throw "no such table: scan";
      },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to load engagement summary: no such table: scan",
    );
  });
});

describe("the engagement dialogs", () => {
  beforeEach(resetNavigationStore);

  it("refuses a name of spaces, then creates with empty values as null and dates unchecked", async () => {
    const bridge = records({ create_engagement: () => "e7", log_frontend_event: () => null });
    const onClose = vi.fn();
    render(withQueries(<NewEngagementDialog clientId="c1" onClose={onClose} />));
    const name = screen.getByPlaceholderText("Q1 2026 External Pentest");
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Create Engagement" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Engagement name is required");
    expect(calls(bridge, "create_engagement")).toHaveLength(0);
    fireEvent.change(name, { target: { value: " Q4 " } });
    fireEvent.change(screen.getByLabelText("Start Date"), { target: { value: "2026-12-01" } });
    fireEvent.change(screen.getByLabelText("End Date"), { target: { value: "2026-11-01" } });
    fireEvent.click(screen.getByRole("button", { name: "Create Engagement" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(calls(bridge, "create_engagement")[0].args).toEqual({
      clientId: "c1",
      name: " Q4 ",
      engagementType: null,
      referenceNumber: null,
      startDate: "2026-12-01",
      endDate: "2026-11-01",
      consultantName: null,
    });
    expect(calls(bridge, "log_frontend_event")[0].args.message).toBe(
      "engagement created: engagement_id=e7, client_id=c1",
    );
  });

  it("edits from the page, keeps an unlisted type and makes the answer current", async () => {
    const odd = { ...engagement, engagementType: "Tabletop" };
    const bridge = show(odd, {
      update_engagement: (args) => JSON.stringify({ ...odd, name: args.name }),
    });
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByDisplayValue("Q3 Pentest"), { target: { value: "Q3 Retest" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls(bridge, "update_engagement")[0].args).toMatchObject({
      id: "e1",
      name: "Q3 Retest",
      engagementType: "Tabletop",
      reviewerName: null,
    });
    expect(useNavigationStore.getState().currentEngagement?.name).toBe("Q3 Retest");
  });

  it("shows the back end's refusal in the dialog and keeps the values", async () => {
    records({
      create_engagement: () => {
        throw "FOREIGN KEY constraint failed";
      },
    });
    render(withQueries(<NewEngagementDialog clientId="c1" onClose={() => undefined} />));
    fireEvent.change(screen.getByPlaceholderText("Q1 2026 External Pentest"), {
      target: { value: "Q4" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Create Engagement" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("FOREIGN KEY constraint failed");
    expect(screen.getByDisplayValue("Q4")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Create Engagement" })).toBeEnabled();
  });
});
