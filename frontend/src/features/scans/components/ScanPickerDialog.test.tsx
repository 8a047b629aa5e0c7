import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { acme, external, pentest, records, withQueries } from "../../../testing/scanRecords";
import { ScanPickerDialog } from "./ScanPickerDialog";

describe("ScanPickerDialog", () => {
  it("walks client, engagement and scan, and Back keeps the client", async () => {
    records();
    const onSelect = vi.fn();
    render(withQueries(<ScanPickerDialog onSelect={onSelect} onCancel={() => undefined} />));
    fireEvent.click(await screen.findByText("Acme"));
    expect(await screen.findByText("? → 2026-09-30")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Q3 Pentest"));
    expect(await screen.findByText("Hosts 3")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(await screen.findByText("Q3 Pentest")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Q3 Pentest"));
    fireEvent.click(await screen.findByText("External"));
    expect(onSelect).toHaveBeenCalledWith(acme, pentest, external);
  });

  it("is cancelled by Escape", async () => {
    records();
    const onCancel = vi.fn();
    render(withQueries(<ScanPickerDialog onSelect={() => undefined} onCancel={onCancel} />));
    await screen.findByText("Acme");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("shows the empty sentence and load failures of a step", async () => {
    records({
      get_clients: () => "[]",
    });
    const { unmount } = render(
      withQueries(<ScanPickerDialog onSelect={() => undefined} onCancel={() => undefined} />),
    );
    expect(await screen.findByText("No clients found. Create a client first.")).toBeInTheDocument();
    unmount();
    records({ get_clients: () => "" });
    render(withQueries(<ScanPickerDialog onSelect={() => undefined} onCancel={() => undefined} />));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to load clients: Error: Failed to load client list. The app received an unexpected response.",
    );
  });
});
