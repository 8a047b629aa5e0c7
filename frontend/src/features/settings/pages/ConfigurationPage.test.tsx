import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { ConfigurationPage } from "./ConfigurationPage";

function page(setSetting: () => unknown = () => null) {
  const bridge = installFakeBridge({
    get_settings: () => "{}",
    set_setting: setSetting,
    get_debug_mode: () => false,
    "plugin:app|version": () => "1.3.0",
  });
  render(withQueries(<ConfigurationPage securitySection={<div>vault card</div>} />));
  return bridge;
}

describe("ConfigurationPage", () => {
  it("lays out its cards in order with the handed-in security card", () => {
    page();
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
      "Appearance",
      "Integrations",
      "Security",
      "Updates",
      "Debug & Logging",
    ]);
    expect(screen.getByText("vault card")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Light Mode/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Dark Mode" })).toBeEnabled();
  });

  it("stores only configVersion on Save Settings", async () => {
    const bridge = page();
    fireEvent.click(screen.getByRole("button", { name: "Save Settings" }));
    expect(await screen.findByText("✓ Settings saved")).toBeInTheDocument();
    expect(bridge.calls.filter((c) => c.command === "set_setting")).toEqual([
      { command: "set_setting", args: { key: "configVersion", value: "1" } },
    ]);
  });

  it("shows a failed save instead of the confirmation", async () => {
    page(() => {
      throw "database is locked";
    });
    fireEvent.click(screen.getByRole("button", { name: "Save Settings" }));
    expect(await screen.findByText("database is locked")).toBeInTheDocument();
    expect(screen.queryByText("✓ Settings saved")).toBeNull();
  });
});
