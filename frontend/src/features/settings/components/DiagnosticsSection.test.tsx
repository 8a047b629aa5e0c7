import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { DiagnosticsSection } from "./DiagnosticsSection";

function section(handlers: Record<string, FakeHandler>) {
  const bridge = installFakeBridge({ get_debug_mode: () => false, ...handlers });
  render(<DiagnosticsSection />);
  return bridge;
}

describe("DiagnosticsSection", () => {
  it("shows the stored switch and turns it off through the back end", async () => {
    const bridge = section({ get_debug_mode: () => true, set_debug_mode: () => null });
    const toggle = await screen.findByRole("switch", { name: "Debug Mode" });
    expect(toggle).toBeChecked();
    fireEvent.click(toggle);
    await screen.findByRole("switch", { checked: false });
    expect(bridge.calls).toContainEqual({ command: "set_debug_mode", args: { enabled: false } });
  });

  it("shows the switch off after a failed read, and leaves it alone after a failed write", async () => {
    section({
      get_debug_mode: () => {
        throw "poisoned lock: another task failed inside";
      },
      set_debug_mode: () => {
        throw "database is locked";
      },
    });
    const toggle = await screen.findByRole("switch", { name: "Debug Mode" });
    expect(toggle).not.toBeChecked();
    fireEvent.click(toggle);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(toggle).not.toBeChecked();
  });

  it.each([
    ["a saved archive", () => "/tmp/logs.zip", "Exported"],
    [
      "a failure",
      () => {
        throw "Failed to create zip file: Permission denied (os error 13)";
      },
      "Failed to create zip file: Permission denied (os error 13)",
    ],
  ])("reports %s", async (_name, handler, shown) => {
    section({ export_logs: handler });
    fireEvent.click(screen.getByRole("button", { name: "Export Logs" }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Export Logs" })).toBeEnabled();
  });

  it("shows nothing when the save dialog was cancelled", async () => {
    const bridge = section({
      export_logs: () => {
        throw "Export cancelled";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Export Logs" }));
    await screen.findByRole("button", { name: "Export Logs" });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.calls.map((c) => c.command)).toContain("export_logs");
    expect(screen.queryByText("Exported")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
