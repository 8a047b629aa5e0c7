import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { navigationStore, resetNavigationStore } from "../../../stores/navigationStore";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { settingsKeys } from "../../settings/api/settings";
import {
  acme,
  external,
  pentest,
  testQueryClient,
  withQueries,
} from "../../../testing/scanRecords";
import { readExportParams } from "../components/previewDocument";
import { GenerateReportPage } from "./GenerateReportPage";

const internal = { ...external, id: "s2", name: "Internal" };
const oldLogo = "data:image/png;base64,T0xETE9HTw==";
const dmz = { ...external, id: "s3", name: "DMZ" };

const scanInfo = {
  scanId: "s1",
  scanName: "External",
  hostCount: 1,
  findingCount: 1,
  scanCreatedAt: "2026-09-01T10:00:00Z",
  engagementName: "Q3 Pentest",
  clientName: "Acme",
  dismissedCount: 0,
};
const finding = {
  id: "f1",
  pluginId: "100",
  pluginName: "TLS",
  originalTitle: "Weak TLS",
  consultantTitle: null,
  originalSeverity: 3,
  consultantSeverity: null,
  cvssScore: 3.1,
  isReviewed: false,
  createdAt: "2026-09-01T10:00:00Z",
};
const host = { ipAddress: "10.0.0.1" };
// One finding whose High severity and CVSS 3.1 disagree: a warning of the page's own check.
const reportData = {
  scan: scanInfo,
  findings: [finding],
  findingHosts: { f1: [host] },
  hosts: [host],
};
const sound = {
  valid: true,
  errors: [],
  warnings: [],
  summary: { findingsChecked: 1, hostsChecked: 1, scansChecked: 1 },
};

function show(
  handlers: Record<string, FakeHandler>,
  scope: "scan" | "none" = "scan",
  client = testQueryClient(),
) {
  const bridge = installFakeBridge({
    get_clients: () => JSON.stringify([acme]),
    get_settings: () => JSON.stringify({ firmName: "Firm" }),
    get_engagements: () => JSON.stringify([pentest]),
    get_scans: () => JSON.stringify([external, internal, dmz]),
    get_executive_summary: () => "",
    set_setting: () => null,
    validate_report_data: () => JSON.stringify(sound),
    get_report_data: () => JSON.stringify(reportData),
    save_report_history: (args) =>
      JSON.stringify({ id: "h1", ...args, htmlPath: "/x", generatedAt: "" }),
    open_report_preview: () => null,
    get_report_preview_html: () => "<html><head></head><body>doc</body></html>",
    log_frontend_event: () => null,
    ...handlers,
  });
  if (scope === "scan") {
    const nav = navigationStore.getState();
    nav.setReportClient(acme as Client);
    nav.setReportEngagement(pentest as Engagement);
    nav.setReportScan(external as Scan);
  }
  render(withQueries(<GenerateReportPage />, client));
  return bridge;
}

const commandsOf = (bridge: ReturnType<typeof show>) =>
  bridge.calls
    .map((c) => c.command)
    .filter(
      (c) =>
        ![
          "get_clients",
          "get_settings",
          "get_engagements",
          "get_scans",
          "get_executive_summary",
          "log_frontend_event",
        ].includes(c),
    );

async function generate() {
  const button = await screen.findByRole("button", { name: "Generate & Preview Report" });
  await waitFor(() => expect(button).toBeEnabled());
  fireEvent.click(button);
}

describe("GenerateReportPage", () => {
  beforeEach(resetNavigationStore);

  it("stops at an unreachable back-end check before fetching any data", async () => {
    const bridge = show({
      validate_report_data: () => {
        throw "database is locked";
      },
    });
    await generate();
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Validation errors found — please resolve them before generating the report.",
    );
    expect(screen.getByTestId("validation-panel")).toHaveTextContent("ERR_BACKEND_UNAVAILABLE");
    expect(commandsOf(bridge)).toEqual(["validate_report_data"]);
  });

  it("stops at the back end's errors before fetching any data", async () => {
    const bridge = show({
      validate_report_data: () =>
        JSON.stringify({
          ...sound,
          valid: false,
          errors: [{ code: "ERR_ORPHANED_FINDINGS", severity: "error", message: "orphans" }],
        }),
    });
    await generate();
    expect(await screen.findByRole("alert")).toHaveTextContent("Validation errors found");
    expect(screen.getByTestId("validation-panel")).toHaveTextContent("1 error found");
    expect(commandsOf(bridge)).toEqual(["validate_report_data"]);
  });

  it("stops at the page's own errors after fetching, with the issues in the panel", async () => {
    const bridge = show({
      get_report_data: () =>
        JSON.stringify({ ...reportData, findings: [], hosts: [], findingHosts: {} }),
    });
    await generate();
    expect(await screen.findByRole("alert")).toHaveTextContent("the page's own checks");
    expect(screen.getByTestId("validation-panel")).toHaveTextContent("ERR_EMPTY_REPORT");
    expect(commandsOf(bridge)).toEqual(["validate_report_data", "get_report_data"]);
  });

  // The test DOM has no layout and no scrollIntoView: note which elements were asked to show.
  async function noteShown(run: (shown: Element[]) => Promise<void>) {
    const shown: Element[] = [];
    Object.defineProperty(Element.prototype, "scrollIntoView", {
      configurable: true,
      value(this: Element) {
        shown.push(this);
      },
    });
    try {
      await run(shown);
    } finally {
      Reflect.deleteProperty(Element.prototype, "scrollIntoView");
    }
  }

  it("brings the result of Validate Data into view, from the button at the foot of the page", () =>
    noteShown(async (shown) => {
      show({});
      const button = await screen.findByRole("button", { name: "Validate Data" });
      await waitFor(() => expect(button).toBeEnabled());
      fireEvent.click(button);
      const panel = await screen.findByTestId("validation-panel");
      await waitFor(() => expect(panel).toHaveTextContent("1 warning"));
      await waitFor(() => expect(shown.at(-1)).toBe(panel));
    }));

  it("brings a failed generation's reason into view", () =>
    noteShown(async (shown) => {
      show({
        get_report_data: () => {
          throw "database is locked";
        },
      });
      await generate();
      const alert = await screen.findByRole("alert");
      expect(alert).toHaveTextContent("Failed to generate report: database is locked");
      await waitFor(() => expect(shown.at(-1)?.contains(alert)).toBe(true));
    }));

  it("goes on past warnings: checks, fetches, saves to the history, hands over, then previews", async () => {
    const bridge = show({
      validate_report_data: () =>
        JSON.stringify({
          ...sound,
          warnings: [{ code: "WARN_EMPTY_TITLES", severity: "warning", message: "back end's" }],
        }),
    });
    await generate();
    expect(await screen.findByRole("button", { name: "← Back" })).toBeInTheDocument();
    // The preview shows the document it was composed with; it reads none back.
    await waitFor(() =>
      expect(commandsOf(bridge)).toEqual([
        "validate_report_data",
        "get_report_data",
        "save_report_history",
        "open_report_preview",
      ]),
    );
    const validate = bridge.calls.find((c) => c.command === "validate_report_data")!.args;
    expect(validate).toEqual({ scanId: "s1", engagementId: null, scanIds: null });
    const saved = bridge.calls.find((c) => c.command === "save_report_history")!.args;
    const today = new Date().toISOString().slice(0, 10);
    expect(saved).toMatchObject({
      name: `Acme — Q3 Pentest — External — ${today}`,
      clientName: "Acme",
      engagementName: "Q3 Pentest",
      scanName: "External",
      templateName: "Vulnerability Assessment Report",
    });
    const handed = bridge.calls.find((c) => c.command === "open_report_preview")!.args;
    expect(handed.htmlContent).toBe(saved.htmlContent);
    expect(screen.getByText("Q3 Pentest — Vulnerability Assessment Report")).toBeInTheDocument();

    // Back on the page, the panel lists the back end's warning before the page's own.
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    const panel = await screen.findByTestId("validation-panel");
    expect(panel).toHaveTextContent("Data validated — 2 warnings");
    expect(panel.textContent!.indexOf("WARN_EMPTY_TITLES")).toBeLessThan(
      panel.textContent!.indexOf("WARN_CVSS_SEVERITY_MISMATCH"),
    );
  });

  it("names a multi-scan report by how many of the listed scans it holds", async () => {
    const bridge = show({
      get_engagement_report_data: ({ scanIds }) =>
        JSON.stringify({
          ...reportData,
          multiScan: true,
          scanNames: (scanIds as string[]).map((id) => ({ id, name: id })),
        }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Multi-Scan" }));
    expect(await screen.findByText("Scans included in report (3 of 3)")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: /DMZ/ }));
    expect(screen.getByText(/Findings from 2 selected scans in/)).toBeInTheDocument();
    await generate();
    await screen.findByRole("button", { name: "← Back" });
    expect(bridge.calls.find((c) => c.command === "validate_report_data")!.args).toEqual({
      scanId: null,
      engagementId: "e1",
      scanIds: ["s1", "s2"],
    });
    expect(bridge.calls.find((c) => c.command === "save_report_history")!.args.scanName).toBe(
      "2 of 3 Scans",
    );
  });

  it("disables generating for a firm name of only spaces, not for a missing one", async () => {
    show({ get_settings: () => JSON.stringify({ firmName: "   " }) });
    const button = await screen.findByRole("button", { name: "Generate & Preview Report" });
    await waitFor(() => expect(screen.getByText("Primary Color")).toBeInTheDocument());
    await waitFor(() => expect(button).toBeDisabled());
  });

  it("applies the stored options once and stores each change under its key", async () => {
    const bridge = show({
      get_settings: () =>
        JSON.stringify({
          includeInfo: "false",
          includeRefNumber: "no",
          includeExecSummary_s1: "false",
        }),
    });
    const info = await screen.findByRole("switch", { name: "Include Informational Findings" });
    await waitFor(() => expect(info).toHaveAttribute("aria-checked", "false"));
    expect(screen.getByRole("switch", { name: "Include Reference Number" })).toHaveAttribute(
      "aria-checked",
      "true",
    );
    expect(screen.getByRole("switch", { name: "Include Executive Summary" })).toHaveAttribute(
      "aria-checked",
      "false",
    );
    expect(screen.getByRole("switch", { name: "Include Watermark" })).toHaveAttribute(
      "aria-checked",
      "false",
    );
    fireEvent.click(screen.getByRole("switch", { name: "Include Executive Summary" }));
    expect(bridge.calls.filter((c) => c.command === "set_setting").map((c) => c.args)).toEqual([
      { key: "includeExecSummary_s1", value: "true" },
    ]);
  });

  describe("the stored options of an earlier visit", () => {
    const info = () => screen.getByRole("switch", { name: "Include Informational Findings" });
    const watermark = () => screen.getByRole("switch", { name: "Include Watermark" });

    it("shows the choices made then and composes the next report with them", async () => {
      const stored: Record<string, unknown> = { firmName: "Firm", includeAssessmentType: "false" };
      const client = testQueryClient();
      const bridge = show(
        {
          get_settings: () => JSON.stringify(stored),
          set_setting: ({ key, value }) => {
            stored[key as string] = value;
            return null;
          },
        },
        "scan",
        client,
      );
      const assessmentType = await screen.findByRole("switch", { name: "Include Assessment Type" });
      await waitFor(() => expect(assessmentType).toHaveAttribute("aria-checked", "false"));
      fireEvent.click(info());
      fireEvent.click(watermark());
      expect(stored).toMatchObject({ includeInfo: "false", includeWatermark: "true" });

      // To the dashboard and back: the page goes, and is shown afresh over the same cache.
      cleanup();
      render(withQueries(<GenerateReportPage />, client));
      await screen.findByRole("switch", { name: "Include Informational Findings" });
      await waitFor(() => expect(info()).toHaveAttribute("aria-checked", "false"));
      expect(watermark()).toHaveAttribute("aria-checked", "true");
      await generate();
      await screen.findByRole("button", { name: "← Back" });
      const saved = bridge.calls.find((c) => c.command === "save_report_history")!.args;
      expect(saved.htmlContent).toContain('class="orvanta-watermark"');
    });

    it("are read afresh, not taken from a copy cached before", async () => {
      const client = testQueryClient();
      client.setQueryData(settingsKeys.all, { firmName: "Firm" });
      show(
        { get_settings: () => JSON.stringify({ firmName: "Firm", includeInfo: "false" }) },
        "scan",
        client,
      );
      await screen.findByRole("switch", { name: "Include Informational Findings" });
      await waitFor(() => expect(info()).toHaveAttribute("aria-checked", "false"));
    });
  });

  // The scan was picked while the client had a logo; what the back end holds now decides.
  describe("the client as stored now", () => {
    const pickedWithLogo = () =>
      act(() => navigationStore.getState().setReportClient({ ...acme, logo: oldLogo } as Client));

    it("without a logo: the report and its export carry none, the cover names the client", async () => {
      const bridge = show({});
      pickedWithLogo();
      await generate();
      await screen.findByRole("button", { name: "← Back" });
      const html = bridge.calls.find((c) => c.command === "open_report_preview")!.args.htmlContent;
      const doc = new DOMParser().parseFromString(html as string, "text/html");
      expect(readExportParams(doc).clientLogo).toBe("");
      expect(html).not.toContain(oldLogo);
      expect(doc.querySelector(".cover-page")?.textContent).toContain("Acme");
    });

    // The list answered with the client when the page was shown; it is deleted before Generate,
    // which reads it afresh.
    it("deleted after the page was shown: Generate says so and composes nothing", async () => {
      let listed = [acme];
      const bridge = show({ get_clients: () => JSON.stringify(listed) });
      pickedWithLogo();
      const button = await screen.findByRole("button", { name: "Generate & Preview Report" });
      await waitFor(() => expect(button).toBeEnabled());
      listed = [];
      fireEvent.click(button);
      expect(
        (await screen.findAllByText("The client of this scan was deleted. Choose another scan."))
          .length,
      ).toBeGreaterThan(0);
      expect(commandsOf(bridge)).toEqual([]);
    });

    it("unreadable: says so and composes nothing", async () => {
      const bridge = show({
        get_clients: () => {
          throw "database is locked";
        },
      });
      pickedWithLogo();
      await generate();
      expect(await screen.findByRole("alert")).toHaveTextContent(
        "Failed to generate report: the client's details could not be read: database is locked",
      );
      expect(commandsOf(bridge)).toEqual([]);
      // The page still names the scope picked, so that another scan can be chosen.
      expect(screen.getByRole("button", { name: "Change Scan" })).toBeEnabled();
    });

    it.each([
      [
        "client",
        { get_clients: () => "[]" },
        "The client of this scan was deleted. Choose another scan.",
      ],
      ["scan", { get_scans: () => "[]" }, "This scan was deleted. Choose another scan."],
    ])(
      "its %s deleted: the page says so in the scope's place and offers only another scan",
      async (_, answers, shown) => {
        const bridge = show(answers);
        pickedWithLogo();
        expect(await screen.findByText(shown)).toBeInTheDocument();
        for (const name of ["Generate & Preview Report", "Validate Data", "Change Scan"])
          expect(screen.queryByRole("button", { name })).toBeNull();
        expect(screen.queryByText("Acme")).toBeNull();
        fireEvent.click(screen.getByRole("button", { name: "Select Scan" }));
        expect(navigationStore.getState().showReportScanSelector).toBe(true);
        expect(navigationStore.getState().reportScan).toBeNull();
        expect(commandsOf(bridge)).toEqual([]);
      },
    );
  });

  it("asks for a scan when none is loaded", async () => {
    show({}, "none");
    fireEvent.click(await screen.findByRole("button", { name: "Go to Clients" }));
    expect(navigationStore.getState().currentPage.page).toBe("home");
  });
});
