import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ScanComparison, ScanComparisonItem } from "../../../lib/records";
import { resetNavigationStore } from "../../../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { ScanComparisonView } from "./ScanComparisonView";

const item = (n: number, overrides: Partial<ScanComparisonItem> = {}): ScanComparisonItem => ({
  pluginId: `p${n}`,
  title: `Finding ${n}`,
  severity: 2,
  hostCount: 2,
  findingId: `f${n}`,
  scanId: "new-scan",
  ...overrides,
});

const comparison: ScanComparison = {
  newScanName: "March",
  prevScanName: "February",
  new: [item(1, { hostCount: 1 }), item(2, { hostCount: 0, title: null, severity: 7 })],
  persistent: [],
  remediated: [item(3, { scanId: "old-scan" }), item(4, { scanId: "old-scan" })],
};

function show(
  handlers: Record<string, FakeHandler> = {},
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } }),
) {
  const bridge = installFakeBridge({
    get_scan_comparison: () => JSON.stringify(comparison),
    get_settings: () => "{}",
    set_setting: () => null,
    open_report_preview: () => null,
    ...handlers,
  });
  const props = {
    onClose: vi.fn(),
    onOpenPreview: vi.fn(),
    onNavigateToFinding: vi.fn(),
    composeReport: vi.fn(() => "<html>comparison</html>"),
  };
  const view = render(
    <QueryClientProvider client={client}>
      <ScanComparisonView
        engagementId="e1"
        engagementName="Q1 External"
        clientName="Acme"
        firmName={null}
        firmLogo="logo-data"
        clientLogo={null}
        {...props}
      />
    </QueryClientProvider>,
  );
  return { bridge, props, view, client };
}

const items = () => screen.queryAllByTestId("comparison-item");
const tab = (name: RegExp) => screen.getByRole("tab", { name });

describe("ScanComparisonView", () => {
  beforeEach(resetNavigationStore);

  it("shows the pair of scans, the counts of every tab and the new findings first", async () => {
    show();
    expect(screen.getByText("Loading comparison...")).toBeInTheDocument();
    expect(await screen.findByText(/^Comparing/)).toHaveTextContent(
      "Comparing March against February",
    );
    expect(screen.getByTestId("tab-count-new")).toHaveTextContent("2");
    expect(screen.getByTestId("tab-count-persistent")).toHaveTextContent("0");
    expect(screen.getByTestId("tab-count-remediated")).toHaveTextContent("2");
    expect(tab(/New Findings/)).toHaveAttribute("aria-selected", "true");
    expect(items()).toHaveLength(2);
    fireEvent.click(tab(/Persistent Findings/));
    expect(screen.getByText("No findings appear in both scans.")).toBeInTheDocument();
  });

  it("names hosts in the singular only for one, and an unknown severity and title", async () => {
    show();
    const [one, none] = await screen.findAllByTestId("comparison-item");
    expect(one).toHaveTextContent("1 host");
    expect(one).not.toHaveTextContent("1 hosts");
    expect(within(none).getByText("Untitled")).toBeInTheDocument();
    expect(within(none).getByText("Unknown")).toBeInTheDocument();
    expect(none).toHaveTextContent("0 hosts");
    fireEvent.click(screen.getByRole("button", { name: "Card view" }));
    const cards = items();
    expect(cards[0]).toHaveTextContent("1 host affected");
    expect(cards[1]).toHaveTextContent("0 hosts affected");
  });

  it.each([
    { stored: undefined, layout: "list" },
    { stored: "grid", layout: "list" },
    { stored: "list", layout: "list" },
    { stored: "card", layout: "card" },
  ])("opens in the $layout layout when $stored is stored", async ({ stored, layout }) => {
    show({ get_settings: () => JSON.stringify(stored ? { comparisonViewMode: stored } : {}) });
    await screen.findAllByTestId("comparison-item");
    await waitFor(() =>
      expect(
        screen.getByRole("button", { name: layout === "card" ? "Card view" : "List view" }),
      ).toHaveAttribute("aria-pressed", "true"),
    );
  });

  it("remembers a layout chosen while open", async () => {
    const { bridge } = show();
    await screen.findAllByTestId("comparison-item");
    fireEvent.click(screen.getByRole("button", { name: "Card view" }));
    expect(bridge.calls.find((c) => c.command === "set_setting")?.args).toEqual({
      key: "comparisonViewMode",
      value: "card",
    });
  });

  it("shows a long list a hundred at a time, and starts again at a hundred on another tab", async () => {
    const many = Array.from({ length: 250 }, (_, i) => item(i));
    show({ get_scan_comparison: () => JSON.stringify({ ...comparison, new: many }) });
    await screen.findAllByTestId("comparison-item");
    // Found by text, not by role: working out the roles of hundreds of lines is slow in the test DOM.
    const tabs = () => document.querySelectorAll<HTMLElement>('[role="tab"]');
    expect(items()).toHaveLength(100);
    fireEvent.click(screen.getByText("Show More (150 remaining)"));
    expect(items()).toHaveLength(200);
    fireEvent.click(screen.getByText("Show More (50 remaining)"));
    expect(items()).toHaveLength(250);
    expect(screen.queryByText(/Show More/)).toBeNull();
    fireEvent.click(tabs()[2]);
    fireEvent.click(tabs()[0]);
    expect(items()).toHaveLength(100);
  });

  it("opens a remediated finding in the previous scan with that tab's whole list", async () => {
    const { props } = show();
    await screen.findAllByTestId("comparison-item");
    fireEvent.click(tab(/Remediated/));
    fireEvent.click(screen.getByText("Finding 4"));
    expect(props.onNavigateToFinding).toHaveBeenCalledWith("f4", "old-scan", ["f3", "f4"]);
  });

  it("shows only the failure line when the comparison cannot be read", async () => {
    show({
      get_scan_comparison: () => {
        throw "Need at least two scans to compare.";
      },
    });
    expect(await screen.findByText("Failed to load comparison.")).toBeInTheDocument();
    expect(screen.queryByText(/Need at least two scans/)).toBeNull();
    expect(screen.queryByRole("button", { name: /Export PDF/ })).toBeNull();
    expect(screen.getByTestId("tab-count-new")).toHaveTextContent("0");
  });

  it("exports the comparison into the preview under its title", async () => {
    const { bridge, props } = show();
    const button = await screen.findByRole("button", { name: /Export PDF/ });
    expect(button).toHaveAttribute(
      "title",
      'Export a PDF comparing "February" (previous) against "March" (latest)',
    );
    fireEvent.click(button);
    await waitFor(() => expect(props.onOpenPreview).toHaveBeenCalled());
    expect(props.composeReport).toHaveBeenCalledWith(
      comparison,
      "Q1 External",
      "Acme",
      null,
      "logo-data",
      null,
    );
    expect(bridge.calls.find((c) => c.command === "open_report_preview")?.args).toEqual({
      htmlContent: "<html>comparison</html>",
    });
    expect(props.onOpenPreview).toHaveBeenCalledWith(
      "<html>comparison</html>",
      "Scan Comparison — Q1 External",
    );
  });

  it("stays open with the export offered again when the preview cannot be opened", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { props } = show({
      open_report_preview: () => {
        throw "Lock error: poisoned";
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: /Export PDF/ }));
    await waitFor(() =>
      expect(logged).toHaveBeenCalledWith("Failed to export comparison:", "Lock error: poisoned"),
    );
    expect(props.onOpenPreview).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: /Export PDF/ })).toBeEnabled();
  });

  it("reuses the answer when opened again within five minutes", async () => {
    const first = show();
    await screen.findAllByTestId("comparison-item");
    first.view.unmount();
    const again = show({}, first.client);
    await screen.findAllByTestId("comparison-item");
    expect(again.bridge.calls.filter((c) => c.command === "get_scan_comparison")).toHaveLength(0);
  });

  it("closes on the close button and on the dimmed page", async () => {
    const { props } = show();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });
});
