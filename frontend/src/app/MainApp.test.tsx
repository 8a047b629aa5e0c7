import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Client } from "../lib/records";
import { forgetAppVersion } from "../lib/shell";
import { resetNavigationStore, useNavigationStore } from "../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../testing/fakeBridge";
import { ErrorBoundary } from "./ErrorBoundary";
import { MainApp, onboardingDue, updateCheckDelayMs } from "./MainApp";

const code = "ORVA-AB12-CD34-EF56-GH78-IJ90";

function backEnd(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    signal_app_ready: () => null,
    log_frontend_event: () => null,
    check_bootstrap_exists: () => true,
    create_bootstrap: () => code,
    unlock_with_password: () => null,
    get_settings: () => "{}",
    get_clients: () => "[]",
    "plugin:app|version": () => "0.2.9",
    "plugin:updater|check": () => null,
    ...overrides,
  });
}

function renderApp() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <ErrorBoundary>
      <QueryClientProvider client={client}>
        <MainApp />
      </QueryClientProvider>
    </ErrorBoundary>,
  );
}

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("MainApp start-up", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  it("runs the first start from password to backup code to the frame", async () => {
    const bridge = backEnd({ check_bootstrap_exists: () => false });
    renderApp();
    expect(await screen.findByText("Secure Your Data")).toBeInTheDocument();
    type("Master Password", "correct horse");
    type("Confirm Password", "correct horse");
    fireEvent.click(screen.getByRole("button", { name: "Set Password" }));
    expect(await screen.findByText("Save Your Backup Code")).toBeInTheDocument();
    expect(screen.getByTestId("backup-code").textContent).toMatch(/^ORVA(-[A-Z0-9]{4}){5}$/);
    fireEvent.click(screen.getByLabelText("I have saved my backup code in a safe place"));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await screen.findByRole("button", { name: "Dashboard" })).toBeInTheDocument();
    expect(await screen.findByText("v0.2.9")).toBeInTheDocument();
    const names = bridge.calls.map((c) => c.command);
    expect(names.filter((n) => n === "signal_app_ready")).toHaveLength(1);
    expect(names).toContain("get_settings");
    expect(names).toContain("get_clients");
  });

  it.each([
    ["a false answer", () => false],
    [
      "a failed check",
      () => {
        throw "boom";
      },
    ],
  ])("goes to the first-run screen on %s", async (_case, check) => {
    backEnd({ check_bootstrap_exists: check });
    renderApp();
    expect(await screen.findByText("Secure Your Data")).toBeInTheDocument();
  });

  it("unlocks into the frame and reads settings only after the unlock", async () => {
    const bridge = backEnd();
    renderApp();
    expect(await screen.findByText("Welcome Back")).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.command)).not.toContain("get_settings");
    type("Master Password", "pw");
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByRole("button", { name: "Back" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Forward" })).toBeDisabled();
  });

  it("survives a refused ready signal", async () => {
    backEnd({
      signal_app_ready: () => {
        throw "not allowed";
      },
    });
    renderApp();
    expect(await screen.findByText("Welcome Back")).toBeInTheDocument();
  });
});

describe("the frame", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  async function unlock() {
    type("Master Password", "pw");
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    await screen.findByRole("button", { name: "Back" });
  }

  it("logs page changes, walks the history and names the client on client pages", async () => {
    const acme = { id: "c1", name: "Acme", logo: null } as Client;
    const bridge = backEnd({ get_clients: () => JSON.stringify([acme]) });
    renderApp();
    await screen.findByText("Welcome Back");
    await unlock();
    fireEvent.click(screen.getByRole("button", { name: "Clients" }));
    await waitFor(() =>
      expect(bridge.calls).toContainEqual({
        command: "log_frontend_event",
        args: { level: "debug", message: "navigate: home" },
      }),
    );
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(useNavigationStore.getState().currentPage.page).toBe("dashboard");
    expect(screen.getByRole("button", { name: "Forward" })).toBeEnabled();

    act(() => {
      useNavigationStore.getState().setCurrentClient(acme);
      useNavigationStore.getState().navigateTo({ page: "client", clientId: "c1" });
    });
    expect(screen.getByTestId("top-bar-client")).toHaveTextContent("Acme");
    act(() => useNavigationStore.getState().navigateTo({ page: "dashboard" }));
    expect(screen.queryByTestId("top-bar-client")).toBeNull();
    act(() => {
      useNavigationStore.getState().setCurrentClient(null);
      useNavigationStore.getState().navigateTo({ page: "client" });
    });
    expect(screen.queryByTestId("top-bar-client")).toBeNull();
  });

  it("offers an update found 4 seconds after the unlock, and dismissing releases it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const bridge = backEnd({
        "plugin:updater|check": () => ({ version: "0.3.0", rid: 7 }),
        "plugin:resources|close": () => null,
      });
      renderApp();
      await screen.findByText("Welcome Back");
      await unlock();
      expect(screen.queryByText("Version 0.3.0 is available.")).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs));
      expect(await screen.findByText("Version 0.3.0 is available.")).toBeInTheDocument();
      fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
      expect(screen.queryByText("Version 0.3.0 is available.")).toBeNull();
      expect(bridge.calls).toContainEqual({ command: "plugin:resources|close", args: { rid: 7 } });
      expect(bridge.calls.filter((c) => c.command === "plugin:updater|check")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts no update check once the frame has gone before it was due", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const bridge = backEnd();
      const { unmount } = renderApp();
      await screen.findByText("Welcome Back");
      await unlock();
      unmount();
      await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs));
      expect(bridge.calls.map((c) => c.command)).not.toContain("plugin:updater|check");
    } finally {
      vi.useRealTimers();
    }
  });

  it("stops the download on the banner's Cancel, and the banner goes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let stop: (reason: string) => void = () => undefined;
    try {
      const bridge = backEnd({
        "plugin:updater|check": () => ({ version: "0.3.0", rid: 7 }),
        "plugin:updater|download_and_install": () =>
          new Promise((_resolve, reject) => (stop = reject)),
        "plugin:updater|cancel": () => {
          stop("The download was cancelled.");
          return null;
        },
        "plugin:resources|close": () => null,
      });
      renderApp();
      await screen.findByText("Welcome Back");
      await unlock();
      await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs));
      fireEvent.click(await screen.findByRole("button", { name: "Update Now" }));
      fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
      await waitFor(() => expect(screen.queryByText(/0\.3\.0/)).toBeNull());
      expect(bridge.calls).toContainEqual({ command: "plugin:updater|cancel", args: { rid: 7 } });
    } finally {
      vi.useRealTimers();
    }
  });

  it("removes the banner silently when the download fails", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      backEnd({
        "plugin:updater|check": () => ({ version: "0.3.0", rid: 7 }),
        "plugin:updater|download_and_install": () => {
          throw "network down";
        },
        "plugin:resources|close": () => null,
      });
      renderApp();
      await screen.findByText("Welcome Back");
      await unlock();
      await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs));
      fireEvent.click(await screen.findByRole("button", { name: "Update Now" }));
      await waitFor(() => expect(screen.queryByText(/0\.3\.0/)).toBeNull());
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("installing an update", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  const progress = (event: unknown) =>
    window.dispatchEvent(
      new MessageEvent("message", { data: { orvantaUpdateProgress: 7, event }, source: window }),
    );

  it.each([
    ["without a content length stays at 0 per cent until finished", null, ["0%", "0%", "100%"]],
    ["with a content length shows the share downloaded", 200, ["25%", "100%", "100%"]],
  ])("%s", async (_case, contentLength, expected) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let finish: () => void = () => undefined;
    const seen: string[] = [];
    const readShown = () =>
      seen.push(
        screen
          .getByText(/Downloading update v0\.3\.0\.\.\./)
          .textContent!.split(" ")
          .at(-1)!,
      );
    try {
      const bridge = backEnd({
        "plugin:updater|check": () => ({ version: "0.3.0", rid: 7 }),
        "plugin:updater|download_and_install": () =>
          new Promise<null>((resolve) => {
            finish = () => resolve(null);
          }),
        "plugin:process|restart": () => null,
      });
      renderApp();
      await screen.findByText("Welcome Back");
      type("Master Password", "pw");
      fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
      await screen.findByRole("button", { name: "Back" });
      await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs));
      fireEvent.click(await screen.findByRole("button", { name: "Update Now" }));
      await screen.findByText(/Downloading update v0\.3\.0\.\.\./);
      act(() => progress({ event: "Started", data: { contentLength } }));
      act(() => progress({ event: "Progress", data: { chunkLength: 50 } }));
      readShown();
      act(() => progress({ event: "Progress", data: { chunkLength: 150 } }));
      readShown();
      act(() => progress({ event: "Finished" }));
      readShown();
      await act(async () => finish());
      expect(await screen.findByText("Restarting...")).toBeInTheDocument();
      expect(seen).toEqual(expected);
      await waitFor(() =>
        expect(bridge.calls.map((c) => c.command)).toContain("plugin:process|restart"),
      );
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("onboardingDue", () => {
  it.each([
    [{}, [], true],
    [{ onboarding_complete: "true" }, [], false],
    [{ firmName: "Acme Security" }, [], false],
    [{ firmName: "" }, [], true],
    [{}, [{ id: "c1" }], false],
  ])("settings %j with clients %j: %s", (settings, clients, due) => {
    expect(onboardingDue(settings, clients as Client[])).toBe(due);
  });
});

describe("ErrorBoundary", () => {
  it("shows the error page and logs the error", async () => {
    const bridge = installFakeBridge({ log_frontend_event: () => null });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error("kaput");
    }
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText("kaput")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reload Application" })).toBeInTheDocument();
    await waitFor(() => expect(bridge.calls).toHaveLength(1));
    expect(bridge.calls[0].args.message).toMatch(
      /^React error boundary caught: kaput \| componentStack: /,
    );
  });
});
