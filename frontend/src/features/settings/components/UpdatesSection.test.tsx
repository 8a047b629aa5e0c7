import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { forgetAppVersion, type DownloadEvent } from "../../../lib/shell";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { UpdatesSection } from "./UpdatesSection";

const build = vi.hoisted(() => ({ updatesConfigured: true }));
vi.mock("../../../lib/buildSettings", () => build);

const handle = { rid: 7, version: "1.4.0", currentVersion: "1.3.0", body: "Faster imports" };

function post(event: DownloadEvent) {
  window.dispatchEvent(
    new MessageEvent("message", { data: { orvantaUpdateProgress: 7, event }, source: window }),
  );
}

function shell(handlers: Record<string, FakeHandler>) {
  return installFakeBridge({
    "plugin:app|version": () => "1.3.0",
    "plugin:resources|close": () => null,
    ...handlers,
  });
}

const checkButton = () => screen.getByRole("button", { name: "Check for Updates" });

describe("UpdatesSection", () => {
  beforeEach(() => {
    forgetAppVersion();
    build.updatesConfigured = true;
  });

  it("shows the version once known and says when nothing is newer", async () => {
    shell({ "plugin:updater|check": () => null });
    render(<UpdatesSection />);
    expect(screen.getByText("Current version: ...")).toBeInTheDocument();
    expect(await screen.findByText("Current version: v1.3.0")).toBeInTheDocument();
    fireEvent.click(checkButton());
    expect(await screen.findByText("You're running the latest version.")).toBeInTheDocument();
    expect(checkButton()).toBeInTheDocument();
  });

  it("offers an update, shows the download's progress, then restarts", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const bridge = shell({
      "plugin:updater|check": () => handle,
      "plugin:updater|download_and_install": () => new Promise((resolve) => (finish = resolve)),
      "plugin:process|restart": () => null,
    });
    render(<UpdatesSection />);
    fireEvent.click(checkButton());
    expect(await screen.findByText("Version 1.4.0 is available")).toBeInTheDocument();
    expect(screen.getByText("Faster imports")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Check for Updates" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Download & Install" }));
    expect(await screen.findByText("Downloading update... 0%")).toBeInTheDocument();
    act(() => {
      post({ event: "Started", data: { contentLength: 1000 } });
      post({ event: "Progress", data: { chunkLength: 333 } });
    });
    expect(screen.getByText("Downloading update... 33%")).toBeInTheDocument();
    expect(screen.getByTestId("update-progress")).toHaveStyle({ width: "33%" });
    act(() => {
      post({ event: "Progress", data: { chunkLength: 333 } });
      post({ event: "Progress", data: { chunkLength: 334 } });
      post({ event: "Finished" });
    });
    expect(screen.getByText("Downloading update... 100%")).toBeInTheDocument();
    await act(async () => finish(null));
    expect(await screen.findByText("Update installed. Restarting...")).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.command)).toContain("plugin:process|restart");
    expect(bridge.calls).toContainEqual({
      command: "plugin:updater|download_and_install",
      args: { rid: 7 },
    });
  });

  it.each([
    ["a refused package", "plugin:updater|download_and_install", "signature did not verify"],
    ["a failed restart", "plugin:process|restart", "cannot restart"],
  ])("ends %s in the error box and offers the check again", async (_name, failing, text) => {
    shell({
      "plugin:updater|check": () => handle,
      "plugin:updater|download_and_install": () => null,
      "plugin:process|restart": () => null,
      [failing]: () => {
        throw text;
      },
    });
    render(<UpdatesSection />);
    fireEvent.click(checkButton());
    fireEvent.click(await screen.findByRole("button", { name: "Download & Install" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(checkButton()).toBeInTheDocument();
  });

  it("shows the updater's text for a failed check, and a sentence when it has none", async () => {
    let rejection = "Could not reach the update server";
    shell({
      "plugin:updater|check": () => {
        throw rejection;
      },
    });
    render(<UpdatesSection />);
    fireEvent.click(checkButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(rejection);
    rejection = "";
    fireEvent.click(checkButton());
    expect(await screen.findByText("Failed to check for updates.")).toBeInTheDocument();
  });

  it("releases the held update when the page goes away", async () => {
    const bridge = shell({ "plugin:updater|check": () => handle });
    const { unmount } = render(<UpdatesSection />);
    fireEvent.click(checkButton());
    await screen.findByText("Version 1.4.0 is available");
    unmount();
    expect(bridge.calls).toContainEqual({ command: "plugin:resources|close", args: { rid: 7 } });
  });

  it("says plainly when the build has no update server, and offers no check", async () => {
    build.updatesConfigured = false;
    shell({});
    render(<UpdatesSection />);
    expect(await screen.findByText("Current version: v1.3.0")).toBeInTheDocument();
    expect(screen.getByText(/This build has no update server configured/)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Check for Updates" })).toBeNull();
  });
  it("shows the check's bound and stops the check on Cancel", async () => {
    let stop: (reason: string) => void = () => undefined;
    const bridge = shell({
      "plugin:updater|check": () => new Promise((_resolve, reject) => (stop = reject)),
      "plugin:updater|cancel": () => {
        stop("The update check was cancelled.");
        return null;
      },
    });
    render(<UpdatesSection />);
    fireEvent.click(checkButton());
    expect(await screen.findByText("Checking for updates...")).toBeInTheDocument();
    expect(screen.getByText("Stops after 60 seconds without an answer.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The update check was cancelled.");
    expect(bridge.calls).toContainEqual({ command: "plugin:updater|cancel", args: {} });
    expect(checkButton()).toBeInTheDocument();
  });

  it("shows the download's bound once the length is known and cancels that download", async () => {
    let stop: (reason: string) => void = () => undefined;
    const bridge = shell({
      "plugin:updater|check": () => handle,
      "plugin:updater|download_and_install": () =>
        new Promise((_resolve, reject) => (stop = reject)),
      "plugin:updater|cancel": () => {
        stop("The download was cancelled.");
        return null;
      },
    });
    render(<UpdatesSection />);
    fireEvent.click(checkButton());
    fireEvent.click(await screen.findByRole("button", { name: "Download & Install" }));
    await screen.findByText("Downloading update... 0%");
    expect(screen.queryByText(/Stops if not done/)).toBeNull();
    act(() => post({ event: "Started", data: { contentLength: 1000, boundSeconds: 300 } }));
    expect(screen.getByText("Stops if not done within 5 minutes.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The download was cancelled.");
    expect(bridge.calls).toContainEqual({ command: "plugin:updater|cancel", args: { rid: 7 } });
  });
});
