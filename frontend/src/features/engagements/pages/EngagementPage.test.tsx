import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { acme, external, pentest, records, withQueries } from "../../../testing/scanRecords";
import { NewEngagementDialog } from "../components/EngagementDialogs";
import { EngagementPage, type ComparisonViewProps } from "./EngagementPage";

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
    // As the client page and the picker show the dates: as stored, not in the locale's form.
    expect(screen.getByTestId("engagement-details")).toHaveTextContent("Period? → 2026-09-30");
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

describe("the engagement page's dashboard, comparison and preview", () => {
  beforeEach(resetNavigationStore);

  const newest = { id: "s2", name: "March", createdAt: "", totalFindings: 3 };
  const summary = {
    totalFindings: 3,
    totalHosts: 2,
    severityCounts: { "4": 1, "3": 2, "2": 0, "1": 0, "0": 0 },
    reviewedCount: 1,
    unreviewedCount: 2,
    dismissedCount: 0,
    scanCount: 2,
    mostRecentScan: { ...newest, severityCounts: { "3": 2 } },
    previousScan: { ...newest, id: "s1", name: "February", severityCounts: {} },
  };
  const march = { ...external, id: "s2", name: "March" };

  // The client is stored as given, and is the one browsed.
  function showPage(handlers: Parameters<typeof records>[0] = {}, client: Partial<Client> = {}) {
    const stored = { ...acme, logo: null, ...client } as Client;
    useNavigationStore.setState({ currentClient: stored, currentEngagement: engagement });
    const bridge = records({
      get_clients: () => JSON.stringify([stored]),
      get_engagement_summary: () => JSON.stringify(summary),
      get_scans: () => JSON.stringify([march, external]),
      open_report_preview: () => null,
      ...handlers,
    });
    const composeDashboard = vi.fn(() => "<html>dashboard</html>");
    const comparisonView = vi.fn((props: ComparisonViewProps) => (
      <div data-testid="comparison">
        <button type="button" onClick={() => props.onNavigateToFinding("f9", "s1", ["f8", "f9"])}>
          open finding
        </button>
        <button type="button" onClick={() => props.onOpenPreview("<html/>", "Scan Comparison — X")}>
          open preview
        </button>
      </div>
    ));
    render(
      withQueries(
        <EngagementPage
          scansSection={(_client, _engagement, onViewComparison) => (
            <button type="button" onClick={onViewComparison}>
              View Comparison
            </button>
          )}
          comparisonView={comparisonView}
          reportPreview={(title, _document, onBack) => (
            <div data-testid="preview">
              {title}
              <button type="button" onClick={onBack}>
                ← Back
              </button>
            </div>
          )}
          composeDashboard={composeDashboard}
        />,
      ),
    );
    return { bridge, composeDashboard, comparisonView };
  }

  it("offers the export once the summary is there, and shows the preview in the page's place", async () => {
    const { bridge, composeDashboard } = showPage({
      get_settings: () => JSON.stringify({ firmName: "", firmLogo: "" }),
    });
    expect(screen.queryByRole("button", { name: "Export Dashboard" })).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: "Export Dashboard" }));
    const preview = await screen.findByTestId("preview");
    expect(preview).toHaveTextContent("Engagement Dashboard — Q3 Pentest");
    // Empty settings are passed as none.
    expect(composeDashboard).toHaveBeenCalledWith(summary, "Q3 Pentest", "Acme", null, null, null);
    expect(calls(bridge, "open_report_preview")[0].args).toEqual({
      htmlContent: "<html>dashboard</html>",
    });
    expect(screen.getByRole("heading", { name: "Q3 Pentest", hidden: true })).not.toBeVisible();
    fireEvent.click(within(preview).getByRole("button", { name: "← Back" }));
    expect(screen.queryByTestId("preview")).toBeNull();
    expect(screen.getByRole("heading", { name: "Q3 Pentest" })).toBeVisible();
  });

  it("finds the page as it was after the preview", async () => {
    showPage();
    const head = await screen.findByRole("button", { name: /Engagement Dashboard/ });
    fireEvent.click(head);
    expect(head).toHaveAttribute("aria-expanded", "false");
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "half typed" } });
    fireEvent.click(screen.getByRole("button", { name: "Export Dashboard" }));
    fireEvent.click(await screen.findByRole("button", { name: "← Back" }));
    expect(screen.getByRole("button", { name: /Engagement Dashboard/ })).toHaveAttribute(
      "aria-expanded",
      "false",
    );
    expect(screen.getByLabelText("Notes")).toHaveProperty("value", "half typed");
  });

  it("passes the firm and the client's logo, and names a failed export", async () => {
    const { composeDashboard } = showPage(
      {
        get_settings: () => JSON.stringify({ firmName: "Orvanta Labs", firmLogo: "firm-logo" }),
        open_report_preview: () => {
          throw "Lock error: poisoned";
        },
      },
      { logo: "client-logo" },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Export Dashboard" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Export failed: Lock error: poisoned",
    );
    expect(composeDashboard).toHaveBeenCalledWith(
      summary,
      "Q3 Pentest",
      "Acme",
      "Orvanta Labs",
      "firm-logo",
      "client-logo",
    );
    expect(screen.queryByTestId("preview")).toBeNull();
    expect(screen.getByRole("button", { name: "Export Dashboard" })).toBeEnabled();
  });

  it("leads the review chips to the newest scan's findings with the chip's filter", async () => {
    showPage();
    fireEvent.click(await screen.findByRole("button", { name: "2 Unreviewed" }));
    await waitFor(() =>
      expect(useNavigationStore.getState().currentPage).toEqual({
        page: "findings",
        clientId: "c1",
        engagementId: "e1",
        scanId: "s2",
        initialFilter: "unreviewed",
      }),
    );
    expect(useNavigationStore.getState().findingsScan).toEqual(march);
  });

  it("keeps the chips inert without a newest scan", async () => {
    showPage({
      get_engagement_summary: () =>
        JSON.stringify({ ...summary, mostRecentScan: null, previousScan: null }),
    });
    expect(await screen.findAllByTestId("review-chip")).toHaveLength(3);
    expect(screen.queryByRole("button", { name: "2 Unreviewed" })).toBeNull();
  });

  it("opens the comparison, and from it a finding with the tab's list", async () => {
    const { comparisonView } = showPage({
      get_settings: () => JSON.stringify({ firmName: "Orvanta Labs" }),
    });
    await screen.findByRole("button", { name: "Export Dashboard" });
    fireEvent.click(screen.getByRole("button", { name: "View Comparison" }));
    expect(comparisonView.mock.lastCall?.[0]).toMatchObject({
      engagementId: "e1",
      engagementName: "Q3 Pentest",
      clientName: "Acme",
      firmName: "Orvanta Labs",
      firmLogo: null,
      clientLogo: null,
    });
    fireEvent.click(screen.getByRole("button", { name: "open finding" }));
    const state = useNavigationStore.getState();
    expect(state.currentPage).toEqual({ page: "finding-detail", findingId: "f9" });
    expect([state.findingNavList, state.findingNavSource, state.findingNavScanId]).toEqual([
      ["f8", "f9"],
      "findings",
      "s1",
    ]);
    expect(state.findingsScan).toEqual(external);
  });

  it("shows the comparison's document in the preview and closes the comparison", async () => {
    showPage();
    fireEvent.click(screen.getByRole("button", { name: "View Comparison" }));
    fireEvent.click(screen.getByRole("button", { name: "open preview" }));
    expect(screen.getByTestId("preview")).toHaveTextContent("Scan Comparison — X");
    expect(screen.queryByTestId("comparison")).toBeNull();
  });
});
