import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ReportHistoryEntry, ReportTemplate } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { external, withQueries } from "../../../testing/scanRecords";
import { formatReportSize } from "../components/historyFormat";
import { ReportHistoryPage } from "./ReportHistoryPage";
import { ReportLibraryPage } from "./ReportLibraryPage";

const template = (id: string, more: Partial<ReportTemplate>): ReportTemplate => ({
  id,
  name: id,
  description: null,
  templateType: "executive",
  isBuiltin: true,
  config: "{}",
  createdAt: "2026-09-01T10:00:00+00:00",
  updatedAt: "2026-09-01T10:00:00+00:00",
  ...more,
});

const executive = template("builtin-executive", { name: "Executive Report" });
const mine = template("t1", { name: "Board pack", isBuiltin: false, templateType: "remediation" });

function showLibrary(handlers: Record<string, FakeHandler> = {}) {
  const bridge = installFakeBridge({
    get_report_templates: () => JSON.stringify([executive, mine]),
    get_settings: () => "{}",
    set_setting: () => null,
    ...handlers,
  });
  render(withQueries(<ReportLibraryPage />));
  return bridge;
}

describe("ReportLibraryPage", () => {
  beforeEach(resetNavigationStore);

  it.each([
    ["no stored mode", "{}", "template-card"],
    ["a stored text that is not list", '{"reportLibraryViewMode":"List"}', "template-card"],
    ["list", '{"reportLibraryViewMode":"list"}', "template-row"],
  ])("shows %s as its layout", async (_, settings, testId) => {
    showLibrary({ get_settings: () => settings });
    await screen.findByText("Board pack");
    await waitFor(() => expect(screen.getAllByTestId(testId)).toHaveLength(2));
  });

  it("offers Delete only for custom templates, and shows a custom type by its label", async () => {
    showLibrary({ get_settings: () => '{"reportLibraryViewMode":"list"}' });
    const [builtinRow, customRow] = await screen.findAllByTestId("template-row");
    expect(within(builtinRow!).queryByRole("button", { name: "Delete" })).toBeNull();
    expect(within(customRow!).getByRole("button", { name: "Delete" })).toBeInTheDocument();
    expect(within(customRow!).getByText("Remediation Report")).toBeInTheDocument();
  });

  it("refuses a blank name without a call and saves a trimmed one with its base type's config", async () => {
    const bridge = showLibrary({ save_report_template: () => JSON.stringify(mine) });
    fireEvent.click(await screen.findByRole("button", { name: "+ Create Custom Template" }));
    fireEvent.change(screen.getByLabelText("Template Name"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save Template" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Template name is required.");
    expect(bridge.calls.some((c) => c.command === "save_report_template")).toBe(false);

    fireEvent.change(screen.getByLabelText("Template Name"), { target: { value: " Board pack " } });
    fireEvent.change(screen.getByLabelText("Base Template"), { target: { value: "remediation" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Template" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.calls.find((c) => c.command === "save_report_template")?.args).toEqual({
      name: "Board pack",
      description: "",
      templateType: "remediation",
      config: '{"sections":["cover","remediation_actions"]}',
    });
  });

  it("keeps the dialog open with the back end's text when saving fails", async () => {
    showLibrary({
      save_report_template: () => {
        throw "database is locked";
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "+ Create Custom Template" }));
    fireEvent.change(screen.getByLabelText("Template Name"), { target: { value: "X" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Template" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("database is locked");
    expect(screen.getByLabelText("Template Name")).toHaveValue("X");
  });

  it("hands the template over, with the scan picker when no scan is chosen", async () => {
    showLibrary();
    fireEvent.click((await screen.findAllByRole("button", { name: "Use Template" }))[1]!);
    let state = useNavigationStore.getState();
    expect(state.selectedTemplate).toEqual({
      id: "t1",
      name: "Board pack",
      templateType: "remediation",
    });
    expect(state.currentPage.page).toBe("report");
    expect(state.showReportScanSelector).toBe(true);

    resetNavigationStore();
    useNavigationStore.getState().setReportScan(external as never);
    fireEvent.click(screen.getAllByRole("button", { name: "Use Template" })[0]!);
    state = useNavigationStore.getState();
    expect(state.currentPage).toEqual({ page: "report", scanId: "s1" });
    expect(state.showReportScanSelector).toBe(false);
  });

  it("closes the confirmation and logs to the console when a deletion fails", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    showLibrary({
      delete_report_template: () => {
        throw "Cannot delete built-in templates";
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Delete" }));
    expect(screen.getByRole("dialog")).toHaveTextContent(
      'Delete "Board pack"? This will permanently remove this custom template. This cannot be undone.',
    );
    fireEvent.click(screen.getByRole("button", { name: "Delete Template" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(logged).toHaveBeenCalledWith(
      "Failed to delete template:",
      "Cannot delete built-in templates",
    );
    logged.mockRestore();
  });
});

const entry = (id: string): ReportHistoryEntry => ({
  id,
  name: `Acme — Q3 — External — 2026-09-0${id}`,
  clientName: "Acme",
  engagementName: "Q3",
  scanName: "External",
  templateName: "Executive Report",
  htmlPath: `/data/reports/${id}.html`,
  generatedAt: "2026-09-01T10:00:00+00:00",
});

describe("formatReportSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [2097152, "2.00 MB"],
  ])("writes %d bytes as %s", (bytes, text) => {
    expect(formatReportSize(bytes)).toBe(text);
  });
});

describe("ReportHistoryPage", () => {
  it.each([
    [[entry("1")], { count: 1, totalBytes: 1536 }, "1 report · 1.5 KB"],
    [[entry("1"), entry("2")], { count: 2, totalBytes: 0 }, "2 reports · 0 B"],
  ])("heads the list with its figures", async (entries, stats, line) => {
    installFakeBridge({
      get_report_history: () => JSON.stringify(entries),
      get_report_history_stats: () => JSON.stringify(stats),
    });
    render(withQueries(<ReportHistoryPage />));
    expect(await screen.findByTestId("history-figures")).toHaveTextContent(line);
  });

  it("has no Clear All for an empty list even while the figures still count rows", async () => {
    installFakeBridge({
      get_report_history: () => "[]",
      get_report_history_stats: () => '{"count":3,"totalBytes":10}',
    });
    render(withQueries(<ReportHistoryPage />));
    expect(await screen.findByText("No reports generated yet.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Clear All" })).toBeNull();
  });

  it("reads the list and the figures again after a deletion", async () => {
    let entries = [entry("1"), entry("2")];
    const bridge = installFakeBridge({
      get_report_history: () => JSON.stringify(entries),
      get_report_history_stats: () => JSON.stringify({ count: entries.length, totalBytes: 0 }),
      delete_report_history: ({ historyId }) => {
        entries = entries.filter((e) => e.id !== historyId);
        return null;
      },
    });
    render(withQueries(<ReportHistoryPage />));
    fireEvent.click((await screen.findAllByRole("button", { name: "Delete report" }))[0]!);
    fireEvent.click(screen.getByRole("button", { name: "Delete Report" }));
    await waitFor(() => expect(screen.getAllByTestId("history-row")).toHaveLength(1));
    expect(screen.getByTestId("history-figures")).toHaveTextContent("1 report · 0 B");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls.filter((c) => c.command === "get_report_history_stats")).toHaveLength(2);
  });

  it("disables only the entry being opened", async () => {
    let finish: () => void = () => undefined;
    installFakeBridge({
      get_report_history: () => JSON.stringify([entry("1"), entry("2")]),
      get_report_history_stats: () => '{"count":2,"totalBytes":0}',
      open_report_from_history: () => new Promise((resolve) => (finish = () => resolve(null))),
    });
    render(withQueries(<ReportHistoryPage />));
    const [first, second] = await screen.findAllByRole("button", { name: "Open" });
    fireEvent.click(first!);
    expect(await screen.findByRole("button", { name: "Opening..." })).toBeDisabled();
    expect(second).toBeEnabled();
    finish();
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Open" })).toHaveLength(2));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  // A failure names what failed: in the back end's words where they do, else after the action's.
  it.each([
    [
      "Show in folder",
      [],
      "show_report_in_folder",
      "Report file no longer exists on disk.",
      "Report file no longer exists on disk.",
    ],
    [
      "Delete report",
      ["Delete Report"],
      "delete_report_history",
      "Failed to delete report file: Permission denied",
      "Failed to delete report file: Permission denied",
    ],
    [
      "Delete report",
      ["Delete Report"],
      "delete_report_history",
      "database is locked",
      "Failed to delete report: database is locked",
    ],
    [
      "Clear All",
      ["Clear All"],
      "clear_all_report_history",
      "disk I/O error",
      "Failed to clear report history: disk I/O error",
    ],
  ])("shows why %s failed (%s)", async (button, confirm, command, thrown, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeBridge({
      get_report_history: () => JSON.stringify([entry("1")]),
      get_report_history_stats: () => '{"count":1,"totalBytes":0}',
      [command]: () => {
        throw thrown;
      },
    });
    render(withQueries(<ReportHistoryPage />));
    fireEvent.click(await screen.findByRole("button", { name: button }));
    for (const label of confirm)
      fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: label }));
    expect(within(await screen.findByRole("alert")).getByText(shown)).toBeVisible();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getAllByTestId("history-row")).toHaveLength(1);
  });

  it("says so when Clear All kept entries whose files could not be removed", async () => {
    let entries = [entry("1"), entry("2")];
    installFakeBridge({
      get_report_history: () => JSON.stringify(entries),
      get_report_history_stats: () => JSON.stringify({ count: entries.length, totalBytes: 0 }),
      clear_all_report_history: () => {
        entries = entries.slice(1);
        return null;
      },
    });
    render(withQueries(<ReportHistoryPage />));
    fireEvent.click(await screen.findByRole("button", { name: "Clear All" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Clear All" }));
    expect(
      await screen.findByText(
        "Some report files could not be deleted, so their entries were kept; the log names the reason.",
      ),
    ).toBeVisible();
    expect(screen.getAllByTestId("history-row")).toHaveLength(1);
  });

  it("shows why Open failed, and draws a folder on Show in folder", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installFakeBridge({
      get_report_history: () => JSON.stringify([entry("1")]),
      get_report_history_stats: () => '{"count":1,"totalBytes":0}',
      open_report_from_history: () => {
        throw "Failed to open report: No such file or directory";
      },
    });
    render(withQueries(<ReportHistoryPage />));
    fireEvent.click(await screen.findByRole("button", { name: "Open" }));
    // The back end's text as it came: it already names the action.
    const alert = await screen.findByRole("alert");
    expect(
      within(alert).getByText("Failed to open report: No such file or directory"),
    ).toBeVisible();
    expect(screen.getByRole("button", { name: "Open" })).toBeEnabled();
    const reveal = screen.getByRole("button", { name: "Show in folder" });
    expect(reveal.querySelector("svg")).toHaveAttribute("data-icon", "folder");
  });
});
