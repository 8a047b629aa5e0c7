import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { forgetAppVersion } from "../lib/shell";
import type { Client } from "../lib/records";
import {
  resetNavigationStore,
  useNavigationStore,
  type NavigationState,
} from "../stores/navigationStore";
import { acme, external, pentest, records, withQueries } from "../testing/scanRecords";
import { Frame } from "./Frame";

// Two clients, so that a scan picked for an area can belong to another client than the one browsed.
const globex = { id: "c2", name: "Globex", shortName: null, industry: null };
const audit = { ...pentest, id: "e2", clientId: "c2", name: "Annual Audit" };
const internal = { ...external, id: "s2", engagementId: "e2", name: "Internal" };

function twoClients() {
  records({
    get_clients: () => JSON.stringify([acme, globex]),
    get_engagements: ({ clientId }) => JSON.stringify(clientId === "c2" ? [audit] : [pentest]),
    get_scans: ({ engagementId }) =>
      JSON.stringify(engagementId === "e2" ? [internal] : [external]),
  });
}

// Acme's client page, reached as the Clients list reaches it.
function browseAcme() {
  const nav = useNavigationStore.getState();
  nav.setCurrentClient(acme as Client);
  nav.navigateTo({ page: "client", clientId: "c1" });
}

const topBarClient = () => screen.getByTestId("top-bar-client");

async function pickGlobexScan() {
  fireEvent.click(await screen.findByText("Globex"));
  fireEvent.click(await screen.findByText("Annual Audit"));
  fireEvent.click(await screen.findByText("Internal"));
}

describe("the top bar's client", () => {
  beforeEach(() => {
    resetNavigationStore();
    forgetAppVersion();
  });

  it.each([
    ["findings", "showFindingsScanSelector"],
    ["report", "showReportScanSelector"],
  ] as const)(
    "is the client of the scan picked for the %s page, and Back names the one browsed",
    async (page, picker) => {
      twoClients();
      act(browseAcme);
      render(withQueries(<Frame />));
      expect(topBarClient()).toHaveTextContent("Acme");
      act(() => useNavigationStore.setState({ [picker]: true }));
      await pickGlobexScan();
      await waitFor(() => expect(useNavigationStore.getState().currentPage.page).toBe(page));
      expect(topBarClient()).toHaveTextContent("Globex");
      expect(within(screen.getByTestId("current-context")).getByText("Globex")).toBeInTheDocument();
      expect(useNavigationStore.getState()).toMatchObject({
        currentEngagement: audit,
        currentScan: internal,
      });
      fireEvent.click(screen.getByRole("button", { name: "Back" }));
      expect(useNavigationStore.getState().currentPage.page).toBe("client");
      expect(topBarClient()).toHaveTextContent("Acme");
    },
  );

  it("is the triage scan's client once the triage picker chose it", async () => {
    twoClients();
    act(browseAcme);
    render(withQueries(<Frame />));
    act(() => useNavigationStore.setState({ showTriageScanSelector: true }));
    await pickGlobexScan();
    expect(useNavigationStore.getState().currentClient).toEqual(globex);
  });

  it.each([
    ["All Findings", { findingsClient: globex, findingsEngagement: audit, findingsScan: internal }],
    ["Generate Report", { reportClient: globex, reportEngagement: audit, reportScan: internal }],
  ])("is the kept scan's client when %s reopens it after Acme was browsed", (entry, kept) => {
    twoClients();
    act(() => {
      useNavigationStore.setState(kept as unknown as Partial<NavigationState>);
      browseAcme();
    });
    render(withQueries(<Frame />));
    expect(topBarClient()).toHaveTextContent("Acme");
    fireEvent.click(screen.getByRole("button", { name: entry }));
    expect(topBarClient()).toHaveTextContent("Globex");
  });
});
