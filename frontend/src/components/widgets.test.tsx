import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { downscaleImage } from "../lib/downscaleImage";
import { forgetAppVersion } from "../lib/shell";
import { resetNavigationStore, useNavigationStore } from "../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../testing/fakeBridge";
import { ConfirmDialog } from "./ConfirmDialog";
import { EmptyState } from "./EmptyState";
import { ErrorBanner } from "./ErrorBanner";
import { HelpMenu } from "./HelpMenu";
import { ScanPickerDialog } from "./ScanPickerDialog";
import { SeverityBadge } from "./SeverityBadge";
import { Sidebar } from "./Sidebar";
import { displayTitle, effectiveSeverity, triageStatusLabel } from "./statusStyles";

function withQueries(children: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

const acme = { id: "c1", name: "Acme", shortName: "ACM", industry: "Retail" };
const pentest = {
  id: "e1",
  clientId: "c1",
  name: "Q3 Pentest",
  status: "active",
  engagementType: null,
  startDate: null,
  endDate: "2026-09-30",
};
const external = {
  id: "s1",
  engagementId: "e1",
  name: "External",
  hostCount: 3,
  findingCount: 9,
  createdAt: "2026-09-01T10:00:00Z",
};

function records(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_clients: () => JSON.stringify([acme]),
    get_engagements: () => JSON.stringify([pentest]),
    get_scans: () => JSON.stringify([external]),
    get_settings: () => "{}",
    "plugin:app|version": () => "0.2.9",
    ...overrides,
  });
}

describe("small widgets", () => {
  it("ErrorBanner dismisses only when asked to", () => {
    const onDismiss = vi.fn();
    const { rerender } = render(<ErrorBanner message="Failed to load clients: boom" />);
    expect(screen.queryByRole("button")).toBeNull();
    rerender(<ErrorBanner message="Failed to load clients: boom" onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it("ConfirmDialog calls its owner and ignores clicks on the dimmed page", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { container } = render(
      <ConfirmDialog
        title="Delete"
        message="Sure?"
        confirmLabel="Delete it"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );
    fireEvent.click(container.firstChild as Element);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete it" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("EmptyState shows its action", () => {
    const onClick = vi.fn();
    render(
      <EmptyState
        icon="📋"
        title="No scan loaded"
        subtitle="Open one"
        action={{ label: "Go", onClick }}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Go" }));
    expect(onClick).toHaveBeenCalled();
  });

  it.each([
    [4, "Critical"],
    [0, "Info"],
    [5, "Unknown"],
    [null, "Unknown"],
  ])("SeverityBadge of %j reads %s", (severity, label) => {
    render(<SeverityBadge severity={severity} />);
    expect(screen.getByText(label)).toBeInTheDocument();
  });

  it("derives the effective severity, display title and status chip", () => {
    expect(effectiveSeverity({ originalSeverity: 4, consultantSeverity: 0 })).toBe(0);
    expect(effectiveSeverity({ originalSeverity: 4, consultantSeverity: null })).toBe(4);
    expect(
      displayTitle({ consultantTitle: null, originalTitle: null, pluginName: "SSL" }, "Unknown"),
    ).toBe("SSL");
    expect(displayTitle({}, "Untitled Finding")).toBe("Untitled Finding");
    expect(triageStatusLabel("").label).toBe("Untriaged");
    expect(triageStatusLabel("weird").label).toBe("Untriaged");
    expect(triageStatusLabel("send_email").label).toBe("Send to Client");
  });
});

describe("ScanPickerDialog", () => {
  it("walks client, engagement and scan, and Back keeps the client", async () => {
    records();
    const onSelect = vi.fn();
    render(withQueries(<ScanPickerDialog onSelect={onSelect} onCancel={() => undefined} />));
    fireEvent.click(await screen.findByText("Acme"));
    expect(await screen.findByText("? → 2026-09-30")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Q3 Pentest"));
    expect(await screen.findByText("Hosts 3")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(await screen.findByText("Q3 Pentest")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Q3 Pentest"));
    fireEvent.click(await screen.findByText("External"));
    expect(onSelect).toHaveBeenCalledWith(acme, pentest, external);
  });

  it("shows the empty sentence and load failures of a step", async () => {
    records({
      get_clients: () => "[]",
    });
    const { unmount } = render(
      withQueries(<ScanPickerDialog onSelect={() => undefined} onCancel={() => undefined} />),
    );
    expect(await screen.findByText("No clients found. Create a client first.")).toBeInTheDocument();
    unmount();
    records({ get_clients: () => "" });
    render(withQueries(<ScanPickerDialog onSelect={() => undefined} onCancel={() => undefined} />));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to load clients: Error: Failed to load client list. The app received an unexpected response.",
    );
  });
});

describe("Sidebar", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  it("opens the findings picker when nothing is chosen, then shows the findings and the context", async () => {
    records();
    render(withQueries(<Sidebar />));
    expect(await screen.findByText("v0.2.9")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "All Findings" }));
    expect(useNavigationStore.getState().currentPage.page).toBe("dashboard");
    fireEvent.click(await screen.findByText("Acme"));
    fireEvent.click(await screen.findByText("Q3 Pentest"));
    fireEvent.click(await screen.findByText("External"));
    expect(useNavigationStore.getState().currentPage).toEqual({
      page: "findings",
      clientId: "c1",
      engagementId: "e1",
      scanId: "s1",
    });
    const context = await screen.findByTestId("current-context");
    expect(context).toHaveTextContent("Acme");
    expect(context).toHaveTextContent("Q3 Pentest");
    expect(context).toHaveTextContent("External");
    fireEvent.click(screen.getByRole("button", { name: "All Findings" }));
    expect(useNavigationStore.getState().navBackStack).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Dashboard" }));
    expect(screen.getByTestId("current-context")).toHaveTextContent("External");
  });

  it("shows the triage page with its picker over it, and Generate Report on its own page does nothing", async () => {
    records();
    render(withQueries(<Sidebar />));
    fireEvent.click(screen.getByRole("button", { name: "Triage" }));
    expect(useNavigationStore.getState().currentPage.page).toBe("triage");
    expect(useNavigationStore.getState().showTriageScanSelector).toBe(true);
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(useNavigationStore.getState().currentPage.page).toBe("triage");
    act(() => useNavigationStore.getState().navigateTo({ page: "report" }));
    const before = useNavigationStore.getState().navBackStack.length;
    fireEvent.click(screen.getByRole("button", { name: "Generate Report" }));
    expect(useNavigationStore.getState().navBackStack).toHaveLength(before);
  });

  it("shows the firm logo and name from the settings", async () => {
    records({
      get_settings: () =>
        JSON.stringify({ firmLogo: "data:image/png;base64,AA==", firmName: "Orvanta Sec" }),
    });
    render(withQueries(<Sidebar />));
    expect(await screen.findByAltText("Firm logo")).toBeInTheDocument();
    expect(screen.getByText("Orvanta Sec")).toBeInTheDocument();
  });
});

describe("HelpMenu", () => {
  beforeEach(forgetAppVersion);

  it("closes on Escape, shows About with the version, and opens the documentation", async () => {
    const bridge = records({ "plugin:opener|open_url": () => null });
    render(<HelpMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "About" }));
    expect(await screen.findByText("Version 0.2.9")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("dialog"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Documentation" }));
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Contact Support" }));
    const urls = bridge.calls
      .filter((c) => c.command === "plugin:opener|open_url")
      .map((c) => c.args.url as string);
    expect(urls[0]).toMatch(/\/docs$/);
    expect(urls[1]).toMatch(/^mailto:/);
  });

  it("closes the menu on a press outside it", () => {
    records();
    render(<HelpMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("downscaleImage", () => {
  const realImage = globalThis.Image;
  afterEach(() => {
    globalThis.Image = realImage;
  });

  function fakeImage(width: number, height: number, fails = false) {
    globalThis.Image = class {
      width = width;
      height = height;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      set src(_value: string) {
        queueMicrotask(() => (fails ? this.onerror?.() : this.onload?.()));
      }
    } as unknown as typeof Image;
  }

  it("fits the image into the box without enlarging it", async () => {
    const drawImage = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage } as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,OK");
    fakeImage(1000, 1000);
    await expect(downscaleImage("data:x", 450, 225)).resolves.toBe("data:image/png;base64,OK");
    expect(drawImage).toHaveBeenLastCalledWith(expect.anything(), 0, 0, 225, 225);
    fakeImage(100, 50);
    await downscaleImage("data:x", 450, 225);
    expect(drawImage).toHaveBeenLastCalledWith(expect.anything(), 0, 0, 100, 50);
  });

  it.each([
    [
      "a source that is not an image",
      true,
      "Failed to load image. The file may be corrupt or not a supported format.",
    ],
    ["a canvas without a 2D context", false, "Failed to create canvas context"],
  ])("fails for %s", async (_case, fails, message) => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    fakeImage(10, 10, fails);
    await expect(downscaleImage("data:x", 450, 225)).rejects.toThrow(message);
  });

  it("gives up after 10 seconds", async () => {
    vi.useFakeTimers();
    try {
      globalThis.Image = class {
        set src(_value: string) {}
      } as unknown as typeof Image;
      const result = downscaleImage("data:x", 450, 225);
      vi.advanceTimersByTime(10_000);
      await expect(result).rejects.toThrow("Image processing timed out");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("Sidebar without settings", () => {
  it("leaves the header in its no-logo form when settings fail", async () => {
    resetNavigationStore();
    records({
      get_settings: () => {
        throw "locked";
      },
    });
    render(withQueries(<Sidebar />));
    await waitFor(() => expect(screen.getByText("Add your firm logo")).toBeInTheDocument());
  });
});
