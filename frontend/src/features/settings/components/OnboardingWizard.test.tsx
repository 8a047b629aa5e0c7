import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { downscaleImage } from "../../../lib/downscaleImage";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { OnboardingWizard } from "./OnboardingWizard";

vi.mock("../../../lib/downscaleImage", () => ({ downscaleImage: vi.fn() }));

const parsed = {
  scan_name: "Weekly external",
  hosts: [{ ip_address: "10.0.0.1" }],
  findings: [{ plugin_id: "1" }, { plugin_id: "2" }],
};

function backEnd(overrides: Record<string, FakeHandler> = {}) {
  let clients = 0;
  let engagements = 0;
  return installFakeBridge({
    set_setting: () => null,
    create_client: () => `client-${++clients}`,
    create_engagement: () => `engagement-${++engagements}`,
    "plugin:dialog|open": () => "/scans/weekly.nessus",
    parse_nessus_file: () => JSON.stringify(parsed),
    import_nessus_scan: () => "scan-1",
    get_scans: () =>
      JSON.stringify([{ id: "scan-1", hostCount: 1, findingCount: 2, name: "Weekly external" }]),
    ...overrides,
  });
}

const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const type = (label: RegExp, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

function renderWizard() {
  const onComplete = vi.fn();
  render(withQueries(<OnboardingWizard onComplete={onComplete} />));
  return onComplete;
}

async function toStep3() {
  fireEvent.click(screen.getByRole("button", { name: /I'm a Security Consultant/ }));
  click("Get Started");
  await screen.findByText(/Your firm details appear/);
  click("Skip for now");
  await screen.findByText("Add your first client");
}

async function toStep4WithClient() {
  await toStep3();
  type(/Client Name/, "  Example Corp ");
  click("Continue");
  await screen.findByLabelText(/Engagement Name/);
}

const settingsWritten = (bridge: ReturnType<typeof backEnd>) =>
  bridge.calls.filter((c) => c.command === "set_setting").map((c) => c.args);

describe("OnboardingWizard", () => {
  beforeEach(resetNavigationStore);

  it("closed with × on the first step stores only that onboarding is complete", async () => {
    const bridge = backEnd();
    const onComplete = renderWizard();
    click("Skip onboarding");
    await waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1));
    expect(settingsWritten(bridge)).toEqual([{ key: "onboarding_complete", value: "true" }]);
    expect(useNavigationStore.getState().currentPage.page).toBe("dashboard");
  });

  it("stores the user type and the trimmed firm name, and waits for a name", async () => {
    const bridge = backEnd();
    renderWizard();
    expect(screen.getByRole("button", { name: "Get Started" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: /I'm an Internal Security Team/ }));
    click("Get Started");
    expect(await screen.findByText(/Your organization details appear/)).toBeInTheDocument();
    type(/Organization Name/, "   ");
    expect(screen.getByRole("button", { name: "Continue" })).toBeDisabled();
    type(/Organization Name/, "  Contoso IT  ");
    click("Continue");
    expect(await screen.findByText("Set up your environment")).toBeInTheDocument();
    expect(settingsWritten(bridge)).toEqual([
      { key: "user_type", value: "internal" },
      { key: "firmName", value: "Contoso IT" },
    ]);
  });

  it("refuses a logo over 5 MiB and stores a shrunk one with the firm name", async () => {
    vi.mocked(downscaleImage).mockResolvedValue("data:image/png;base64,LOGO");
    const bridge = backEnd();
    renderWizard();
    fireEvent.click(screen.getByRole("button", { name: /I'm a Security Consultant/ }));
    click("Get Started");
    await screen.findByLabelText(/Firm Name/);
    type(/Firm Name/, "Lantern");
    const input = screen.getByTestId("onboarding-logo-input");
    const choose = (size: number) =>
      fireEvent.change(input, { target: { files: [new File([new Uint8Array(size)], "l.png")] } });
    choose(5 * 1024 * 1024 + 1);
    expect(await screen.findByText("File exceeds 5 MB limit.")).toBeInTheDocument();
    choose(5 * 1024 * 1024);
    expect(await screen.findByAltText("Logo preview")).toHaveAttribute(
      "src",
      "data:image/png;base64,LOGO",
    );
    expect(screen.queryByText("File exceeds 5 MB limit.")).toBeNull();
    click("Continue");
    await screen.findByText("Add your first client");
    expect(settingsWritten(bridge).slice(1)).toEqual([
      { key: "firmName", value: "Lantern" },
      { key: "firmLogo", value: "data:image/png;base64,LOGO" },
    ]);
  });

  it("after skipping the client offers only to go back and create one", async () => {
    const bridge = backEnd();
    renderWizard();
    await toStep3();
    click("Skip for now");
    expect(
      await screen.findByText("You need to create a client before importing a scan."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Import & Continue" })).toBeNull();
    click("Go Back and Create One");
    expect(await screen.findByText("Add your first client")).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.command)).not.toContain("create_client");
  });

  it("creates the client with trimmed values and a second one after going back", async () => {
    const bridge = backEnd();
    renderWizard();
    await toStep4WithClient();
    click("Back");
    await screen.findByText("Add your first client");
    click("Continue");
    await screen.findByLabelText(/Engagement Name/);
    const creates = bridge.calls.filter((c) => c.command === "create_client");
    expect(creates).toHaveLength(2);
    expect(creates[0].args).toEqual({
      name: "Example Corp",
      shortName: null,
      contactName: null,
      contactEmail: null,
      industry: null,
      notes: null,
      ticketSystemEmail: null,
    });
  });

  it("keeps the import disabled when the file does not parse", async () => {
    backEnd({
      parse_nessus_file: () => {
        throw "No Report element found";
      },
    });
    renderWizard();
    await toStep4WithClient();
    type(/Engagement Name/, "Q1");
    click("Select .nessus file");
    expect(
      await screen.findByText("Failed to parse file: No Report element found"),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Import & Continue" })).toBeDisabled();
  });

  it("imports into a new engagement and counts what came in", async () => {
    const bridge = backEnd();
    renderWizard();
    await toStep4WithClient();
    type(/Engagement Name/, " Q1 External ");
    click("Select .nessus file");
    expect(await screen.findByText("1 host · 2 findings")).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.command === "plugin:dialog|open")?.args).toEqual({
      options: { multiple: false, filters: [{ name: "Nessus Files", extensions: ["nessus"] }] },
    });
    click("Import & Continue");
    expect(await screen.findByText("1 host and 2 findings imported.")).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.command === "create_engagement")?.args).toMatchObject({
      clientId: "client-1",
      name: "Q1 External",
    });
    expect(bridge.calls.find((c) => c.command === "import_nessus_scan")?.args).toEqual({
      engagementId: "engagement-1",
      filePath: "/scans/weekly.nessus",
      scanName: "Weekly external",
    });
    click("Continue");
    click("Set Up Email Sending");
    await waitFor(() =>
      expect(useNavigationStore.getState().currentPage.page).toBe("configuration"),
    );
    expect(settingsWritten(bridge).at(-1)).toEqual({ key: "onboarding_complete", value: "true" });
  });

  it("shows a failed import, keeps the engagement made, and makes another on retry", async () => {
    let attempts = 0;
    const bridge = backEnd({
      import_nessus_scan: () => {
        if (++attempts === 1) throw "Failed to read file: gone";
        return "scan-1";
      },
    });
    renderWizard();
    await toStep4WithClient();
    type(/Engagement Name/, "Q1");
    click("Select .nessus file");
    await screen.findByText("Weekly external");
    click("Import & Continue");
    expect(await screen.findByText("Failed to read file: gone")).toBeInTheDocument();
    click("Import & Continue");
    await screen.findByText("Scan imported successfully!");
    expect(bridge.calls.filter((c) => c.command === "create_engagement")).toHaveLength(2);
  });

  it("leaves a cancelled file dialog without a choice", async () => {
    const bridge = backEnd({ "plugin:dialog|open": () => null });
    renderWizard();
    await toStep4WithClient();
    click("Select .nessus file");
    await waitFor(() => expect(bridge.calls.map((c) => c.command)).toContain("plugin:dialog|open"));
    expect(bridge.calls.map((c) => c.command)).not.toContain("parse_nessus_file");
    expect(screen.getByRole("button", { name: "Select .nessus file" })).toBeInTheDocument();
  });
});
