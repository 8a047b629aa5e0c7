import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { resetNavigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { acme, external, pentest, records, withQueries } from "../../../testing/scanRecords";
import { ScansSection } from "./ScansSection";

const internal = { ...external, id: "s2", name: "Internal", status: "imported" };

function show(handlers: Parameters<typeof records>[0] = {}) {
  const bridge = records(handlers);
  render(
    withQueries(
      <ScansSection
        client={acme as Client}
        engagement={pentest as Engagement}
        onViewComparison={() => undefined}
      />,
    ),
  );
  return bridge;
}

describe("ScansSection", () => {
  beforeEach(resetNavigationStore);

  it("offers the comparison only from two scans on, and remembers the layout chosen", async () => {
    const bridge = show({
      get_scans: () => JSON.stringify([internal, external]),
      get_settings: () => JSON.stringify({ scansViewMode: "list" }),
      set_setting: () => null,
    });
    expect(await screen.findAllByTestId("scan-row")).toHaveLength(2);
    expect(screen.getByRole("button", { name: "View Comparison" })).toBeInTheDocument();
    expect(screen.getByText("Imported")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Card view" }));
    expect(screen.getAllByTestId("scan-card")).toHaveLength(2);
    expect(bridge.calls.find((c) => c.command === "set_setting")?.args).toEqual({
      key: "scansViewMode",
      value: "card",
    });
  });

  it("shows one scan without the comparison, and opens it into the findings", async () => {
    show();
    fireEvent.click(await screen.findByText("External"));
    expect(screen.queryByRole("button", { name: "View Comparison" })).toBeNull();
    const state = useNavigationStore.getState();
    expect(state.currentPage).toEqual({
      page: "findings",
      clientId: "c1",
      engagementId: "e1",
      scanId: "s1",
    });
    expect([state.findingsScan, state.currentScan, state.findingsEngagement]).toEqual([
      external,
      external,
      pentest,
    ]);
  });

  it("renames in place: Escape never saves, Enter saves the trimmed name, a failure brings the old one back", async () => {
    let fail = false;
    const bridge = show({
      update_scan_name: () => {
        if (fail) throw "database is locked";
        return null;
      },
    });
    const card = await screen.findByTestId("scan-card");
    const rename = () => {
      fireEvent.mouseEnter(card);
      fireEvent.click(screen.getByRole("button", { name: "Rename" }));
      return screen.getByLabelText("Scan name");
    };
    let field = rename();
    fireEvent.change(field, { target: { value: "Gone" } });
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.blur(field);
    expect(card).toHaveTextContent("External");
    expect(bridge.calls.some((c) => c.command === "update_scan_name")).toBe(false);

    field = rename();
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.blur(field);
    expect(bridge.calls.some((c) => c.command === "update_scan_name")).toBe(false);

    field = rename();
    fireEvent.change(field, { target: { value: "  Perimeter " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await waitFor(() =>
      expect(bridge.calls.find((c) => c.command === "update_scan_name")?.args).toEqual({
        scanId: "s1",
        name: "Perimeter",
      }),
    );
    // Renaming never opens the scan.
    expect(useNavigationStore.getState().currentPage.page).toBe("dashboard");

    fail = true;
    field = rename();
    fireEvent.change(field, { target: { value: "Other" } });
    fireEvent.blur(field);
    await waitFor(() => expect(card).toHaveTextContent("External"));
  });

  it("deletes after confirmation and forgets the deleted current scan", async () => {
    let scans: object[] = [external];
    show({
      get_scans: () => JSON.stringify(scans),
      delete_scan: () => {
        scans = [];
        return null;
      },
    });
    act(() => useNavigationStore.getState().setCurrentScan(external as Scan));
    const card = await screen.findByTestId("scan-card");
    fireEvent.mouseEnter(card);
    fireEvent.click(screen.getByRole("button", { name: "Delete scan" }));
    expect(screen.getByRole("dialog")).toHaveTextContent(
      'Delete "External"? This will permanently delete all findings associated with this scan. This cannot be undone.',
    );
    fireEvent.click(screen.getByRole("button", { name: "Delete Scan" }));
    expect(await screen.findByText("No scans imported")).toBeInTheDocument();
    expect(useNavigationStore.getState().currentScan).toBeNull();
    expect(useNavigationStore.getState().currentPage.page).toBe("dashboard");
  });

  it("names a failed list", async () => {
    show({ get_scans: () => "" });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to load scans: Error: Failed to load engagement scans. The app received an unexpected response.",
    );
  });

  it.each([
    ["card", "+ Add from Library"],
    ["list", "Add from library"],
  ])(
    "opens the library dialog slot for the scan from a %s without opening the scan",
    async (layout, label) => {
      records({ get_settings: () => JSON.stringify({ scansViewMode: layout }) });
      const LibraryDialog = ({ scanId, onClose }: { scanId: string; onClose: () => void }) => (
        <div role="dialog" aria-label="library">
          {scanId}
          <button onClick={onClose}>Done</button>
        </div>
      );
      render(
        withQueries(
          <ScansSection
            client={acme as Client}
            engagement={pentest as Engagement}
            AddFromLibraryDialog={LibraryDialog}
          />,
        ),
      );
      fireEvent.click(await screen.findByRole("button", { name: label }));
      expect(screen.getByRole("dialog", { name: "library" })).toHaveTextContent("s1");
      fireEvent.click(screen.getByRole("button", { name: "Done" }));
      expect(screen.queryByRole("dialog", { name: "library" })).toBeNull();
      expect(useNavigationStore.getState().currentPage.page).not.toBe("findings");
    },
  );
});
