import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { navigationStore, resetNavigationStore } from "../../../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { findingSummary as row } from "../../../testing/findingRecords";
import { acme, external, pentest, withQueries } from "../../../testing/scanRecords";
import { FindingsPage } from "./FindingsPage";

const findings = [
  row({
    id: "a",
    originalTitle: "Apache Log4j RCE",
    originalSeverity: 4,
    cveReferences: "CVE-2021-44228",
  }),
  row({ id: "b", originalTitle: "Weak TLS", originalSeverity: 2, isReviewed: true }),
  row({ id: "c", originalTitle: "Banner", originalSeverity: 0, isDismissed: true }),
];

function show(overrides: Record<string, FakeHandler> = {}) {
  const bridge = installFakeBridge({
    get_findings: () => JSON.stringify(findings),
    bulk_update_findings: () => null,
    log_frontend_event: () => null,
    ...overrides,
  });
  act(() => {
    const nav = navigationStore.getState();
    nav.setFindingsClient(acme as Client);
    nav.setFindingsEngagement(pentest as Engagement);
    nav.setFindingsScan(external as Scan);
  });
  render(withQueries(<FindingsPage />));
  return bridge;
}

const shownTitles = () =>
  screen
    .queryAllByRole("row")
    .filter((r) => r.dataset.findingId)
    .map((r) => r.dataset.findingId);

const bulkCalls = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.calls.filter((c) => c.command === "bulk_update_findings").map((c) => c.args);

describe("FindingsPage", () => {
  beforeEach(() => resetNavigationStore());

  it("without a scan offers the findings picker", () => {
    installFakeBridge({});
    render(withQueries(<FindingsPage />));
    fireEvent.click(screen.getByRole("button", { name: "Select Scan" }));
    expect(navigationStore.getState().showFindingsScanSelector).toBe(true);
  });

  it("keeps its filters in the store and counts every row whatever they are", async () => {
    show();
    expect(await screen.findByText("Apache Log4j RCE")).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("Search findings"), { target: { value: " cve-2021 " } });
    expect(shownTitles()).toEqual(["a"]);
    expect(screen.getByTestId("findings-shown-count")).toHaveTextContent("1 of 3");
    expect(screen.getByText("✓ 1 reviewed")).toBeInTheDocument();
    expect(navigationStore.getState().findingsSearchTerm).toBe(" cve-2021 ");

    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
    fireEvent.click(screen.getByRole("tab", { name: "Dismissed" }));
    expect(shownTitles()).toEqual(["c"]);
    fireEvent.click(screen.getByRole("button", { name: /Critical/ }));
    expect(screen.getByText("No findings match")).toBeInTheDocument();
    expect(screen.getByText("Try adjusting your filters")).toBeInTheDocument();
    expect(navigationStore.getState().findingsSeverityFilter).toBe("4");
  });

  it("takes an initial filter handed over with the page", async () => {
    act(() =>
      navigationStore.getState().navigateTo({ page: "findings", initialFilter: "dismissed" }),
    );
    show();
    await screen.findByText("Banner");
    expect(shownTitles()).toEqual(["c"]);
    expect(screen.getByRole("tab", { name: "Dismissed" })).toHaveAttribute("aria-selected", "true");
  });

  it("shows no rows of a scan other than the one its page names", () => {
    act(() =>
      navigationStore
        .getState()
        .navigateTo({ page: "findings", clientId: "c1", engagementId: "e1", scanId: "s9" }),
    );
    const bridge = show();
    expect(screen.getByText("No scan selected")).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.command)).not.toContain("get_findings");
  });

  it("sends selected rows hidden by a filter with a bulk action and shows the count", async () => {
    const bridge = show();
    await screen.findByText("Weak TLS");
    fireEvent.click(screen.getByLabelText("Select all shown findings"));
    expect(screen.getByText("3 selected")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Reviewed" }));
    const header = screen.getByLabelText("Select all shown findings") as HTMLInputElement;
    expect(header.checked).toBe(true);

    fireEvent.change(screen.getByLabelText("Change Severity"), { target: { value: "3" } });
    await screen.findByText("3 findings updated");
    expect(bulkCalls(bridge)).toEqual([
      { findingIds: ["a", "b", "c"], action: "change_severity", value: "3" },
    ]);
    expect(bridge.calls.filter((c) => c.command === "get_findings")).toHaveLength(2);
    expect(header.checked).toBe(false);
  });

  it("drops the selection and the flash message when the scan changes, also on coming back", async () => {
    const internal = { ...external, id: "s2", name: "Internal" };
    const other = [row({ id: "x", scanId: "s2", originalTitle: "Open SMB share" })];
    const bridge = show({
      get_findings: ({ scanId }) => JSON.stringify(scanId === "s2" ? other : findings),
    });
    const awayAndBack = async () => {
      act(() => navigationStore.getState().setFindingsScan(internal as Scan));
      await screen.findByText("Open SMB share");
      expect(screen.queryByRole("toolbar")).toBeNull();
      act(() => navigationStore.getState().setFindingsScan(external as Scan));
      await screen.findByText("Weak TLS");
    };
    await screen.findByText("Weak TLS");
    fireEvent.click(screen.getByLabelText("Select Banner"));
    fireEvent.click(screen.getByLabelText("Select Apache Log4j RCE"));
    expect(screen.getByText("2 selected")).toBeInTheDocument();
    await awayAndBack();
    expect(screen.queryByRole("toolbar")).toBeNull();
    expect(screen.getByLabelText("Select Banner")).not.toBeChecked();

    fireEvent.click(screen.getByLabelText("Select Weak TLS"));
    fireEvent.click(screen.getByRole("button", { name: "Mark Reviewed" }));
    expect(await screen.findByText("1 finding updated")).toBeInTheDocument();
    await awayAndBack();
    expect(screen.queryByText("1 finding updated")).toBeNull();
    expect(bulkCalls(bridge)).toEqual([
      { findingIds: ["b"], action: "mark_reviewed", value: null },
    ]);
  });

  it("dismisses only after the confirmation, naming one finding in the singular", async () => {
    const bridge = show();
    await screen.findByText("Weak TLS");
    fireEvent.click(screen.getByLabelText("Select Weak TLS"));
    fireEvent.click(within(screen.getByRole("toolbar")).getByRole("button", { name: "Dismiss" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Dismiss 1 selected finding? Dismissed findings");
    expect(bulkCalls(bridge)).toEqual([]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Dismiss" }));
    await waitFor(() =>
      expect(bulkCalls(bridge)).toEqual([{ findingIds: ["b"], action: "dismiss", value: null }]),
    );
    expect(await screen.findByText("1 finding updated")).toBeInTheDocument();
  });

  it("keeps the selection when a bulk call fails", async () => {
    show({
      bulk_update_findings: () => {
        throw "database is locked";
      },
    });
    await screen.findByText("Weak TLS");
    fireEvent.click(screen.getByLabelText("Select Weak TLS"));
    fireEvent.click(screen.getByRole("button", { name: "Reset to Unreviewed" }));
    await waitFor(() =>
      expect(screen.getByRole("button", { name: "Reset to Unreviewed" })).toBeEnabled(),
    );
    expect(screen.getByText("1 selected")).toBeInTheDocument();
  });

  it("hands the shown rows to the finding detail in their order", async () => {
    show();
    await screen.findByText("Weak TLS");
    fireEvent.click(screen.getByRole("tab", { name: "Unreviewed" }));
    fireEvent.click(screen.getByText("Apache Log4j RCE"));
    const state = navigationStore.getState();
    expect(state.findingNavList).toEqual(["a"]);
    expect(state.findingNavScanId).toBe("s1");
    expect(state.currentPage).toEqual({ page: "finding-detail", findingId: "a" });
  });

  it("shows a refused export instead of passing it over", async () => {
    show({
      "plugin:dialog|save": () => "/etc/findings.csv",
      write_csv_export: () => {
        throw "Cannot write to system directories";
      },
    });
    await screen.findByText("Weak TLS");
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to export CSV: Cannot write to system directories",
    );
    expect(screen.queryByText(/^Saved to/)).toBeNull();
  });

  it("says where the export was written, and says nothing when the dialog is cancelled", async () => {
    const paths = ["/home/me/findings-External.csv", null];
    show({ "plugin:dialog|save": () => paths.shift(), write_csv_export: () => null });
    await screen.findByText("Weak TLS");
    const exportButton = screen.getByRole("button", { name: "Export CSV" });
    fireEvent.click(exportButton);
    expect(await screen.findByText("Saved to /home/me/findings-External.csv")).toBeVisible();
    fireEvent.click(exportButton);
    await waitFor(() => expect(screen.queryByText(/^Saved to/)).toBeNull());
  });

  it("shows a failed load with the command's text", async () => {
    show({ get_findings: () => "not json" });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to load findings: Error: Failed to load scan findings.",
    );
  });
});
