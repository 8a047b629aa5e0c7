import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { forgetAppVersion } from "../lib/shell";
import { resetNavigationStore, useNavigationStore } from "../stores/navigationStore";
import type { Client, Engagement } from "../lib/records";
import { acme, pentest, records, withQueries } from "../testing/scanRecords";
import { Sidebar } from "./Sidebar";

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

  it("opens the context's engagement, not one browsed before", async () => {
    records();
    useNavigationStore.setState({
      currentPage: { page: "findings", clientId: "c1", engagementId: "e1", scanId: "s1" },
      currentClient: { ...acme, name: "Other" } as Client,
      currentEngagement: { ...pentest, id: "e9", name: "Older" } as Engagement,
      findingsClient: acme as Client,
      findingsEngagement: pentest as Engagement,
    });
    render(withQueries(<Sidebar />));
    fireEvent.click(await screen.findByText("Q3 Pentest"));
    const state = useNavigationStore.getState();
    expect(state.currentPage).toEqual({ page: "engagement", clientId: "c1", engagementId: "e1" });
    expect(state.currentEngagement).toMatchObject({ id: pentest.id, name: "Q3 Pentest" });
    expect(state.currentClient).toEqual(acme);
    fireEvent.click(screen.getByText("Acme"));
    expect(useNavigationStore.getState().currentPage).toEqual({ page: "client", clientId: "c1" });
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
