import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { DashboardStats } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { acme, external, pentest, withQueries } from "../../../testing/scanRecords";
import { DashboardPage } from "./DashboardPage";

const stats: DashboardStats = {
  totalClients: 1,
  activeEngagements: 1,
  totalScans: 1,
  totalFindings: 9,
  findingsBySeverity: { "4": 1, "3": 2, "2": 3, "1": 0, "0": 3 },
  triageByStatus: { untriaged: 7, investigating: 1, send_email: 1, emailed: 0 },
  emailQueueCount: 1,
  recentScans: [
    {
      id: "s1",
      name: "External",
      clientName: "Acme",
      engagementName: "Q3 Pentest",
      importedAt: "2026-09-01T10:00:00Z",
      findingCount: 1,
      hostCount: 1,
      clientId: "c1",
      engagementId: "e1",
    },
  ],
  recentActivity: [
    {
      type: "email_sent",
      description: "Weak TLS sent to Acme",
      timestamp: "2026-09-01T11:00:00Z",
      scanId: "s1",
      engagementId: "e1",
      clientId: "c1",
    },
    {
      type: "scan_imported",
      description: "Scan Orphan imported for Acme",
      timestamp: "2026-09-01T10:00:00Z",
      scanId: "",
      engagementId: "e1",
      clientId: "c1",
    },
  ],
};

function backEnd(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_dashboard_stats: () => JSON.stringify(stats),
    get_clients: () => JSON.stringify([acme]),
    get_engagements: () => JSON.stringify([pentest]),
    get_scans: () => JSON.stringify([external]),
    ...overrides,
  });
}

const nav = () => useNavigationStore.getState();
const tile = (label: string) =>
  screen.getByText(label).closest<HTMLElement>("[data-testid=stat-card]")!;
const valueOf = (label: string) => tile(label).firstElementChild as HTMLElement;

// A promise the test settles by hand, to hold an open in flight.
function gate<T>() {
  let release!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}

describe("DashboardPage", () => {
  beforeEach(resetNavigationStore);

  it("welcomes an empty installation and leads to the clients list", async () => {
    backEnd({ get_dashboard_stats: () => JSON.stringify({ ...stats, totalClients: 0 }) });
    render(withQueries(<DashboardPage />));
    expect(await screen.findByText("Welcome to Orvanta Report")).toBeVisible();
    fireEvent.click(screen.getByRole("button", { name: "Create First Client" }));
    expect(nav().currentPage).toEqual({ page: "home" });
  });

  it("replaces the page by the failure and fetches again on Retry", async () => {
    let calls = 0;
    backEnd({
      get_dashboard_stats: () => {
        calls += 1;
        if (calls === 1) throw "database is locked";
        return JSON.stringify(stats);
      },
    });
    render(withQueries(<DashboardPage />));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to load dashboard: database is locked",
    );
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Severity Breakdown")).toBeVisible();
  });

  it("shows an unparseable answer with the parser's sentence, without an Error: prefix", async () => {
    backEnd({ get_dashboard_stats: () => "<html>" });
    render(withQueries(<DashboardPage />));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      /^Failed to load dashboard: Failed to load dashboard statistics\. The app received/,
    );
  });

  it("draws the tiles and the bars from the figures", async () => {
    backEnd();
    render(withQueries(<DashboardPage />));
    await screen.findByText("Severity Breakdown");
    expect(
      ["Clients", "Engagements", "Scans", "Findings", "Pending Emails", "Emails Sent"].map(
        (label) => valueOf(label).textContent,
      ),
    ).toEqual(["1", "1", "1", "9", "1", "0"]);
    expect(valueOf("Pending Emails").style.color).toBe("var(--color-amber-500)");
    expect(valueOf("Emails Sent").style.color).toBe("");
    // Engagements and Scans lead nowhere.
    expect(tile("Engagements").tagName).toBe("DIV");
    const bars = screen.getAllByTestId("breakdown-bar").map((bar) => bar.style.width);
    expect(bars).toEqual(
      ["33.33333333333333%", "66.66666666666666%", "100%", "0%", "100%"].concat([
        "100%",
        "14.285714285714285%",
        "14.285714285714285%",
        "0%",
      ]),
    );
    expect(screen.getByText("1 finding · 1 host")).toBeVisible();
    expect(screen.getByText("Acme · Q3 Pentest")).toBeVisible();
  });

  it("keeps a zero pending count in the default colour", async () => {
    backEnd({ get_dashboard_stats: () => JSON.stringify({ ...stats, emailQueueCount: 0 }) });
    render(withQueries(<DashboardPage />));
    await screen.findByText("Severity Breakdown");
    expect(valueOf("Pending Emails").style.color).toBe("");
  });

  it("opens the findings picker from Findings when no scan is chosen, else the findings", async () => {
    backEnd();
    render(withQueries(<DashboardPage />));
    await screen.findByText("Severity Breakdown");
    fireEvent.click(tile("Findings"));
    expect(nav().showFindingsScanSelector).toBe(true);
    expect(nav().currentPage).toEqual({ page: "dashboard" });

    nav().setFindingsClient(acme as never);
    nav().setFindingsEngagement(pentest as never);
    nav().setFindingsScan(external as never);
    fireEvent.click(tile("Findings"));
    expect(nav().currentPage).toEqual({
      page: "findings",
      clientId: "c1",
      engagementId: "e1",
      scanId: "s1",
    });
  });

  it("opens a recent scan's engagement with fresh records", async () => {
    backEnd();
    render(withQueries(<DashboardPage />));
    fireEvent.click(await screen.findByText("External"));
    await waitFor(() =>
      expect(nav().currentPage).toEqual({ page: "engagement", clientId: "c1", engagementId: "e1" }),
    );
    expect(nav().currentClient?.name).toBe("Acme");
    expect(nav().currentEngagement?.name).toBe("Q3 Pentest");
  });

  it("opens an activity's findings and leaves an item without a scan inert", async () => {
    backEnd();
    render(withQueries(<DashboardPage />));
    const orphan = await screen.findByText("Scan Orphan imported for Acme");
    expect(orphan.closest("button")).toBeNull();
    fireEvent.click(screen.getByText("Weak TLS sent to Acme"));
    await waitFor(() => expect(nav().currentPage.page).toBe("findings"));
    expect(nav().currentPage).toMatchObject({ clientId: "c1", engagementId: "e1", scanId: "s1" });
    expect(nav().findingsScan?.name).toBe("External");
  });

  it("does nothing, and says nothing, when the client was deleted meanwhile", async () => {
    const bridge = backEnd({ get_clients: () => "[]" });
    render(withQueries(<DashboardPage />));
    fireEvent.click(await screen.findByText("External"));
    await waitFor(() => expect(bridge.calls.map((c) => c.command)).toContain("get_engagements"));
    await waitFor(() => expect(screen.getByText("External").closest("button")).toBeEnabled());
    expect(nav().currentPage).toEqual({ page: "dashboard" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    [
      "a recent scan",
      "External",
      {
        get_engagements: () => {
          throw "no such table";
        },
      },
      "Failed to open engagement: no such table",
    ],
    [
      "an activity",
      "Weak TLS sent to Acme",
      { get_scans: () => "{" },
      "Failed to open findings: Failed to load scan list. The app received an unexpected response. Please restart and try again.",
    ],
  ])(
    "shows a failed open of %s above the tiles until the next open",
    async (_, row, failing, message) => {
      backEnd(failing);
      render(withQueries(<DashboardPage />));
      fireEvent.click(await screen.findByText(row));
      expect(await screen.findByRole("alert")).toHaveTextContent(message);
      expect(nav().currentPage).toEqual({ page: "dashboard" });
    },
  );

  it("ignores every row while an open runs and dims the one being opened", async () => {
    const clients = gate<string>();
    const bridge = backEnd({ get_clients: () => clients.promise });
    render(withQueries(<DashboardPage />));
    const scanRow = (await screen.findByText("External")).closest("button")!;
    fireEvent.click(scanRow);
    await waitFor(() => expect(scanRow).toHaveClass("opacity-60"));
    fireEvent.click(scanRow);
    fireEvent.click(screen.getByText("Weak TLS sent to Acme"));
    expect(bridge.calls.filter((c) => c.command === "get_clients")).toHaveLength(1);
    expect(bridge.calls.some((c) => c.command === "get_scans")).toBe(false);
    clients.release(JSON.stringify([acme]));
    await waitFor(() => expect(nav().currentPage.page).toBe("engagement"));
  });

  it("refreshes on request and holds the button while the fetch runs", async () => {
    const second = gate<string>();
    let calls = 0;
    backEnd({
      get_dashboard_stats: () => {
        calls += 1;
        return calls === 1 ? JSON.stringify(stats) : second.promise;
      },
    });
    render(withQueries(<DashboardPage />));
    await screen.findByText("Severity Breakdown");
    const refresh = screen.getByRole("button", { name: "Refresh" });
    fireEvent.click(refresh);
    await waitFor(() => expect(refresh).toBeDisabled());
    // The old figures stay while the new ones come.
    expect(within(tile("Findings")).getByText("9")).toBeVisible();
    second.release(JSON.stringify({ ...stats, totalFindings: 12 }));
    await waitFor(() => expect(valueOf("Findings")).toHaveTextContent("12"));
    expect(refresh).toBeEnabled();
  });
});
