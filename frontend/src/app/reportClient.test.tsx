import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { downscaleImage } from "../lib/downscaleImage";
import { forgetAppVersion } from "../lib/shell";
import { readExportParams } from "../features/reports/components/previewDocument";
import { singleScanData } from "../features/reports/documents/reportFixtures";
import { navigationStore, resetNavigationStore } from "../stores/navigationStore";
import { acme, records, withQueries } from "../testing/scanRecords";
import { Frame } from "./Frame";

vi.mock("../lib/downscaleImage", () => ({ downscaleImage: vi.fn() }));

const newLogo = "data:image/png;base64,TkVXTE9HTw==";
const sound = {
  valid: true,
  errors: [],
  warnings: [],
  summary: { findingsChecked: 4, hostsChecked: 3, scansChecked: 1 },
};

// A back end that keeps the client as the logo commands leave it, and the document the report hands
// to the preview.
function backEnd() {
  const stored = { client: { ...acme, logo: null as string | null }, preview: "" };
  const bridge = records({
    get_clients: () => JSON.stringify([stored.client]),
    save_client_logo: ({ logoBase64 }) => {
      stored.client = { ...stored.client, logo: logoBase64 as string };
      return JSON.stringify(stored.client);
    },
    get_client_contacts: () => "[]",
    get_settings: () => JSON.stringify({ firmName: "Firm" }),
    get_executive_summary: () => "",
    set_setting: () => null,
    validate_report_data: () => JSON.stringify(sound),
    get_report_data: () => JSON.stringify(singleScanData()),
    save_report_history: (args) =>
      JSON.stringify({ id: "h1", ...args, htmlPath: "/x", generatedAt: "" }),
    open_report_preview: ({ htmlContent }) => {
      stored.preview = htmlContent as string;
      return null;
    },
    get_report_preview_html: () => stored.preview,
    log_frontend_event: () => null,
  });
  return { stored, bridge };
}

const sidebar = (label: string) => fireEvent.click(screen.getByRole("button", { name: label }));
const topBarLogo = () => screen.queryByAltText("Acme logo");

async function generate() {
  const button = await screen.findByRole("button", { name: "Generate & Preview Report" });
  await waitFor(() => expect(button).toBeEnabled());
  fireEvent.click(button);
  await screen.findByRole("button", { name: "← Back" });
}

describe("the report's client", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
    vi.mocked(downscaleImage).mockResolvedValue(newLogo);
  });

  // It walks the frame from the picker through the client page to the report: on a loaded machine
  // that takes longer than a test of one screen is given.
  it("is the client as stored now: a logo uploaded after the scan was picked is on the report", async () => {
    const { stored } = backEnd();
    render(withQueries(<Frame />));
    // Generate Report without a scan asks for one; Acme is picked while it has no logo.
    sidebar("Generate Report");
    fireEvent.click(await screen.findByText("Acme"));
    fireEvent.click(await screen.findByText("Q3 Pentest"));
    fireEvent.click(await screen.findByText("External"));
    await screen.findByRole("button", { name: "Generate & Preview Report" });

    // To the client page from the sidebar's context, and a logo uploaded there.
    fireEvent.click(within(screen.getByTestId("current-context")).getByText("Acme"));
    const file = new File(["png"], "logo.png", { type: "image/png" });
    fireEvent.change(await screen.findByTestId("client-logo-input"), { target: { files: [file] } });
    expect(await screen.findByAltText("Client logo")).toHaveAttribute("src", newLogo);
    expect(stored.client.logo).toBe(newLogo);

    // Back to the report page, whose history entry holds the client as it was picked: the top bar
    // shows the logo stored now.
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    await screen.findByRole("button", { name: "Generate & Preview Report" });
    expect(topBarLogo()).toHaveAttribute("src", newLogo);

    // Generate Report from the sidebar again, over the picked scope.
    sidebar("Dashboard");
    sidebar("Generate Report");
    await generate();
    const doc = new DOMParser().parseFromString(stored.preview, "text/html");
    expect(readExportParams(doc).clientLogo).toBe(newLogo);
    expect(doc.querySelector(`.cover-page img[src="${newLogo}"]`)).not.toBeNull();
    expect(topBarLogo()).toHaveAttribute("src", newLogo);
    // The copy picked with the scope is not written back as the current client.
    expect(navigationStore.getState().currentClient).toMatchObject({ id: "c1", logo: newLogo });
  }, 20_000);
});
