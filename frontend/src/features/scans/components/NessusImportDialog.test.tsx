import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { records, withQueries } from "../../../testing/scanRecords";
import { NessusImportDialog } from "./NessusImportDialog";

const host = (fields: object) => ({
  ip_address: null,
  hostname: null,
  fqdn: null,
  operating_system: null,
  mac_address: null,
  netbios_name: null,
  ...fields,
});

const weekly = JSON.stringify({
  scan_name: "Weekly",
  hosts: [
    host({ ip_address: "10.0.0.5", fqdn: "web.corp", operating_system: "Linux" }),
    host({ hostname: "printer" }),
  ],
  findings: [{ severity: 0 }, { severity: 0 }, { severity: 3 }],
});

function open(handlers: Parameters<typeof records>[0]) {
  const bridge = records({ "plugin:dialog|open": () => "/scans/weekly.nessus", ...handlers });
  const onClose = vi.fn();
  render(withQueries(<NessusImportDialog engagementId="e1" onClose={onClose} />));
  fireEvent.click(screen.getByRole("button", { name: "Browse for .nessus File" }));
  return { bridge, onClose };
}

const called = (bridge: ReturnType<typeof records>, command: string) =>
  bridge.calls.filter((call) => call.command === command);

describe("NessusImportDialog", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows that the import is working, with its seconds, until it has finished", async () => {
    let finish: (scanId: string) => void = () => undefined;
    const { onClose } = open({
      parse_nessus_file: () => weekly,
      import_nessus_scan: () => new Promise<string>((resolve) => (finish = resolve)),
      log_frontend_event: () => null,
    });
    await screen.findByDisplayValue("Weekly");
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Import Scan" }));
    await act(async () => undefined);
    expect(screen.getByText("Importing scan data...")).toBeInTheDocument();
    expect(screen.getByRole("status", { name: "Loading" })).toBeInTheDocument();
    expect(screen.getByTestId("elapsed-time")).toHaveTextContent("0 s");
    await act(async () => vi.advanceTimersByTime(65_000));
    expect(screen.getByTestId("elapsed-time")).toHaveTextContent("65 s");
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => finish("s9"));
    expect(onClose).toHaveBeenCalled();
  });

  it("refuses a file the back end cannot parse and imports nothing", async () => {
    const { bridge } = open({
      parse_nessus_file: () => {
        throw "Failed to parse XML: mismatched tag at line 3";
      },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Failed to parse file: Failed to parse XML: mismatched tag at line 3",
    );
    expect(screen.getByRole("button", { name: "Browse for .nessus File" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Import Scan" })).toBeNull();
    expect(called(bridge, "import_nessus_scan")).toHaveLength(0);
  });

  it("previews the parsed file and imports it under the report's name once the field is emptied", async () => {
    const { bridge, onClose } = open({
      parse_nessus_file: () => weekly,
      import_nessus_scan: () => "s9",
      log_frontend_event: () => null,
    });
    const name = await screen.findByDisplayValue("Weekly");
    expect(called(bridge, "plugin:dialog|open")[0].args).toEqual({
      options: { multiple: false, filters: [{ name: "Nessus Files", extensions: ["nessus"] }] },
    });
    expect(screen.getByText("Unique Findings").previousSibling).toHaveTextContent("3");
    expect(screen.getByTestId("severity-counts")).toHaveTextContent(/^High1Info2$/);
    expect(screen.getByTestId("hosts-discovered")).toHaveTextContent(
      "10.0.0.5 (web.corp) — Linuxprinter",
    );
    fireEvent.change(name, { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Import Scan" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(called(bridge, "import_nessus_scan")[0].args).toEqual({
      engagementId: "e1",
      filePath: "/scans/weekly.nessus",
      scanName: null,
    });
    expect(called(bridge, "log_frontend_event")[0].args).toEqual({
      level: "debug",
      message: "scan imported: scan_id=s9, engagement_id=e1",
    });
  });

  it("counts every host and finding of a large file but draws only the host lines in view", async () => {
    const hosts = Array.from({ length: 5000 }, (_, i) =>
      host({ ip_address: `10.${Math.floor(i / 256)}.${i % 256}.1`, operating_system: `OS ${i}` }),
    );
    const findings = Array.from({ length: 9961 }, (_, i) => ({ severity: i % 7 === 0 ? 4 : 1 }));
    open({ parse_nessus_file: () => JSON.stringify({ scan_name: "Big", hosts, findings }) });
    await screen.findByDisplayValue("Big");
    expect(screen.getByText("Hosts").previousSibling).toHaveTextContent("5000");
    expect(screen.getByText("Unique Findings").previousSibling).toHaveTextContent("9961");
    expect(screen.getByTestId("severity-counts")).toHaveTextContent(/^Critical1423Low8538$/);

    const drawn = () => screen.getAllByTestId("discovered-host");
    expect(drawn().length).toBeLessThan(100);
    expect(drawn()[0]).toHaveTextContent("10.0.0.1 — OS 0");
    expect(drawn()[0]).toHaveAttribute("title", "10.0.0.1 — OS 0");
    const box = screen.getByTestId("hosts-discovered").firstElementChild!;
    Object.defineProperty(box, "scrollTop", { configurable: true, value: 5000 * 22 });
    fireEvent.scroll(box);
    expect(drawn().at(-1)).toHaveTextContent("10.19.135.1 — OS 4999");
    expect(screen.queryByText("OS 0", { exact: false })).toBeNull();
  });

  it("keeps the preview and its values after a failed import", async () => {
    const { onClose } = open({
      parse_nessus_file: () => weekly,
      import_nessus_scan: () => {
        throw "database is locked";
      },
    });
    fireEvent.change(await screen.findByDisplayValue("Weekly"), { target: { value: " Q3 " } });
    fireEvent.click(screen.getByRole("button", { name: "Import Scan" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Import failed: database is locked");
    expect(screen.getByLabelText("Scan Name")).toHaveProperty("value", " Q3 ");
    expect(onClose).not.toHaveBeenCalled();
  });
});
