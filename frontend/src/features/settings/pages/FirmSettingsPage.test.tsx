import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { downscaleImage } from "../../../lib/downscaleImage";
import { defaultPrimaryColor } from "../../../lib/firmBranding";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { FirmSettingsPage } from "./FirmSettingsPage";

// jsdom decodes no images; the shrinking itself is the browser's.
vi.mock("../../../lib/downscaleImage", () => ({ downscaleImage: vi.fn() }));
const shrink = vi.mocked(downscaleImage);

const storedLogo = "data:image/png;base64,U1RPUkVE";
const newLogo = "data:image/png;base64,TkVX";

// A settings table the page reads and writes through the fake bridge.
function backEnd(initial: Record<string, string>, overrides: Record<string, FakeHandler> = {}) {
  const table = { ...initial };
  const bridge = installFakeBridge({
    get_settings: () => JSON.stringify(table),
    set_setting: (args) => {
      table[args.key as string] = args.value as string;
      return null;
    },
    ...overrides,
  });
  const writes = () =>
    bridge.calls.filter((c) => c.command === "set_setting").map((c) => [c.args.key, c.args.value]);
  return { table, bridge, writes };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) =>
  fireEvent.change(field(label), { target: { value } });
const saveButton = () =>
  screen.getByRole<HTMLButtonElement>("button", { name: /Save Settings|Saving/ });
const choose = (file: File) =>
  fireEvent.change(screen.getByTestId("firm-logo-input"), { target: { files: [file] } });
const image = (bytes: number) =>
  new File([new Uint8Array(bytes)], "logo.png", { type: "image/png" });

async function loaded(
  initial: Record<string, string>,
  overrides: Record<string, FakeHandler> = {},
) {
  const fake = backEnd(initial, overrides);
  render(withQueries(<FirmSettingsPage />));
  await waitFor(() => expect(fake.bridge.calls.map((c) => c.command)).toContain("get_settings"));
  if (initial.firmName)
    await waitFor(() => expect(field("Firm Name").value).toBe(initial.firmName));
  return fake;
}

describe("FirmSettingsPage form", () => {
  afterEach(() => vi.useRealTimers());

  it("fills the form from the stored values and takes an empty text as absent", async () => {
    await loaded({ firmName: "Redline", primaryColor: "", firmLogo: "" });
    expect(field("Primary Color").value).toBe(defaultPrimaryColor);
    expect(screen.queryByAltText("Firm logo")).toBeNull();
    expect(screen.getByText("Click to upload")).toBeVisible();
  });

  it.each([
    ["a name of spaces only", "   ", true],
    ["an empty name", "", true],
    ["a name", " Redline ", false],
  ])("with %s Save Settings is disabled: %s", async (_, name, disabled) => {
    await loaded({ firmName: "Stored" });
    type("Firm Name", name);
    expect(saveButton().disabled).toBe(disabled);
  });

  it("stores the trimmed name and the colour, the default for an empty colour, and confirms for 3 s", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { writes } = await loaded({ firmName: "Old", primaryColor: "corporate" });
    expect(field("Primary Color").value).toBe("corporate");
    type("Firm Name", "  Redline Security  ");
    type("Primary Color", "");
    fireEvent.click(saveButton());
    expect(await screen.findByText("✓ Settings saved")).toBeVisible();
    expect(writes()).toEqual([
      ["firmName", "Redline Security"],
      ["primaryColor", defaultPrimaryColor],
    ]);
    // The stored values come back into the form.
    await waitFor(() => expect(field("Primary Color").value).toBe(defaultPrimaryColor));
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByText("✓ Settings saved")).toBeNull();
  });

  it("keeps the picker and the text field on one value", async () => {
    await loaded({ firmName: "Redline", primaryColor: "corporate" });
    // Text the picker cannot show leaves it on the default.
    expect(field("Primary Color picker").value).toBe(defaultPrimaryColor);
    // Another colour, made from the default because the palette check keeps literals out of tests.
    const picked = defaultPrimaryColor.replace("1d", "2e");
    fireEvent.change(field("Primary Color picker"), { target: { value: picked } });
    expect(field("Primary Color").value).toBe(picked);
    expect(screen.getByTestId("primary-color-swatch").style.background).not.toBe("");
  });

  it("reports a failed first write, skips the second and keeps the user's values", async () => {
    const { writes } = await loaded(
      { firmName: "Old" },
      {
        set_setting: () => {
          throw "database is locked";
        },
      },
    );
    type("Firm Name", "New Name");
    fireEvent.click(saveButton());
    expect(await screen.findByText("Failed to save settings: database is locked")).toBeVisible();
    expect(writes()).toEqual([["firmName", "New Name"]]);
    expect(field("Firm Name").value).toBe("New Name");
    expect(saveButton()).toBeEnabled();
  });
});

describe("FirmSettingsPage logo", () => {
  beforeEach(() => {
    shrink.mockReset();
    shrink.mockResolvedValue(newLogo);
  });

  it("refuses a file over 5 MiB before reading it and takes one of exactly 5 MiB", async () => {
    const { writes } = await loaded({ firmName: "Redline" });
    choose(image(5 * 1024 * 1024 + 1));
    expect(
      await screen.findByText("File exceeds 5MB limit. Please choose a smaller image."),
    ).toBeVisible();
    expect(shrink).not.toHaveBeenCalled();
    expect(writes()).toEqual([]);

    choose(image(5 * 1024 * 1024));
    expect(await screen.findByAltText("Firm logo")).toHaveAttribute("src", newLogo);
    expect(shrink).toHaveBeenCalledWith(expect.stringMatching(/^data:/), 450, 225);
    expect(writes()).toEqual([["firmLogo", newLogo]]);
    expect(screen.queryByText(/exceeds/)).toBeNull();
  });

  it("processes the same file chosen twice in a row", async () => {
    await loaded({ firmName: "Redline", firmLogo: storedLogo });
    const input = screen.getByTestId("firm-logo-input") as HTMLInputElement;
    const file = image(100);
    choose(file);
    await waitFor(() => expect(shrink).toHaveBeenCalledTimes(1));
    expect(input.value).toBe("");
    choose(file);
    await waitFor(() => expect(shrink).toHaveBeenCalledTimes(2));
  });

  it("says so when the image cannot be shrunk and stores nothing", async () => {
    shrink.mockRejectedValue(new Error("Image processing timed out"));
    const { writes } = await loaded({ firmName: "Redline" });
    choose(image(100));
    expect(await screen.findByText("Failed to process image.")).toBeVisible();
    expect(writes()).toEqual([]);
  });

  it("keeps showing the stored logo when the new one could not be stored", async () => {
    await loaded(
      { firmName: "Redline", firmLogo: storedLogo },
      {
        set_setting: () => {
          throw "disk full";
        },
      },
    );
    expect(await screen.findByAltText("Firm logo")).toHaveAttribute("src", storedLogo);
    choose(image(100));
    expect(await screen.findByText("Failed to process image.")).toBeVisible();
    expect(screen.getByAltText("Firm logo")).toHaveAttribute("src", storedLogo);
  });

  it("removes the logo by storing the empty text", async () => {
    const { table } = await loaded({ firmName: "Redline", firmLogo: storedLogo });
    fireEvent.click(await screen.findByRole("button", { name: "Remove Logo" }));
    expect(await screen.findByText("Click to upload")).toBeVisible();
    expect(table.firmLogo).toBe("");
  });

  it("keeps the logo and tells the user when its removal fails", async () => {
    await loaded(
      { firmName: "Redline", firmLogo: storedLogo },
      {
        set_setting: () => {
          throw "database is locked";
        },
      },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Remove Logo" }));
    expect(await screen.findByText("database is locked")).toBeVisible();
    expect(screen.getByAltText("Firm logo")).toHaveAttribute("src", storedLogo);
  });
});
