import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { previewOverrideStyle, withReportPolicy } from "./previewDocument";
import { reportFontStyle } from "./reportFonts";
import { ReportPreview, withPreviewOverrides } from "./ReportPreview";

const params = {
  suggestedFilename: "Acme_Report.pdf",
  reportTitle: "Vulnerability Assessment",
  clientName: "Acme",
  firmName: "Firm",
  includeFirmDetails: true,
  clientLogo: null,
};

function reportWith(block: string | null) {
  const script =
    block === null
      ? ""
      : `<script type="application/json" id="orvanta-export-params">${block}</script>`;
  return `<!DOCTYPE html><html lang="en"><head><title>R</title></head><body><div class="no-print">bar</div><h1>Report</h1>${script}</body></html>`;
}

// jsdom does not load a frame's srcdoc, so the test writes the shown text into the frame itself.
function fillFrame() {
  const frame = document.querySelector("iframe")!;
  const doc = frame.contentDocument!;
  doc.open();
  doc.write(frame.getAttribute("srcdoc")!);
  doc.close();
  return frame;
}

async function showPreview(
  html: string,
  exportPdf: FakeHandler,
  more: Record<string, FakeHandler> = {},
) {
  const bridge = installFakeBridge({
    get_report_preview_html: () => html,
    export_report_pdf: exportPdf,
    ...more,
  });
  render(<ReportPreview reportTitle="Pentest — Executive Report" onBack={() => undefined} />);
  await screen.findByTitle("Pentest — Executive Report");
  const frame = fillFrame();
  return { bridge, frame, button: screen.getByRole("button", { name: "Export PDF" }) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("withPreviewOverrides", () => {
  it.each([
    [
      "before the first head end",
      "<html><head></head><head></head></html>",
      `<html><head>${reportFontStyle}${previewOverrideStyle}</head><head></head></html>`,
    ],
    [
      "in front of a text without a head",
      "<p>x</p>",
      `${reportFontStyle}${previewOverrideStyle}<p>x</p>`,
    ],
  ])("puts the style elements %s", (_, input, output) => {
    expect(withPreviewOverrides(input)).toBe(output);
  });
});

// The PDF printer gives the document the same policy, word for word.
const policy = `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:">`;

describe("withReportPolicy", () => {
  it.each([
    ["after the doctype", "<!DOCTYPE html><html><head>", `<!DOCTYPE html>${policy}<html><head>`],
    [
      "after a lower-case doctype with blanks before it",
      "\n <!doctype html>\n<html>",
      `\n <!doctype html>${policy}\n<html>`,
    ],
    [
      "in front of whatever comes before the head without a doctype",
      '<html><img src="https://tracker.example/a.png"><head></head></html>',
      `${policy}<html><img src="https://tracker.example/a.png"><head></head></html>`,
    ],
    ["in front of a fragment", "<p>x</p>", `${policy}<p>x</p>`],
  ])("puts the policy %s", (_, input, output) => {
    expect(withReportPolicy(input)).toBe(output);
  });
});

describe("ReportPreview", () => {
  it("shows the kept document sandboxed without scripts, under the policy, with the overrides", async () => {
    const { frame } = await showPreview(reportWith(JSON.stringify(params)), () => "/tmp/x.pdf");
    expect(frame.getAttribute("sandbox")).toBe("allow-same-origin");
    const start = `<!DOCTYPE html>${policy}<html lang="en">`;
    expect(frame.getAttribute("srcdoc")!.slice(0, start.length)).toBe(start);
    expect(frame.getAttribute("srcdoc")).toContain(previewOverrideStyle + "</head>");
    // The policy is the first thing the frame's document holds, before anything that loads.
    const doc = frame.contentDocument!;
    expect(doc.doctype?.name).toBe("html");
    expect(doc.head.firstElementChild?.outerHTML).toBe(policy);
  });

  // The document names the fonts; they travel inside it, byte for byte the packages' Latin faces.
  it("shows the document in the fonts it names, carried as data: fonts", async () => {
    const { frame } = await showPreview(reportWith(JSON.stringify(params)), () => "/tmp/x.pdf");
    const fonts = frame.contentDocument!.getElementById("orvanta-report-fonts")!.textContent!;
    const faces = [...fonts.matchAll(/@font-face \{([^}]*)\}/g)].map((m) => m[1]);
    const expected = [
      ["IBM Plex Sans", "ibm-plex-sans", [400, 500, 600, 700]],
      ["IBM Plex Mono", "ibm-plex-mono", [400, 600, 700]],
    ] as const;
    const wanted = expected.flatMap(([family, pack, weights]) =>
      weights.map((weight) => {
        const file = `node_modules/@fontsource/${pack}/files/${pack}-latin-${weight}-normal.woff2`;
        const data = readFileSync(file).toString("base64");
        return (
          ` font-family: '${family}'; font-style: normal; font-weight: ${weight}; ` +
          `font-display: swap; src: url(data:font/woff2;base64,${data}) format('woff2'); `
        );
      }),
    );
    expect(faces).toEqual(wanted);
  });

  it("stays on Loading... with the export off while the kept document is empty", async () => {
    const bridge = installFakeBridge({ get_report_preview_html: () => "" });
    render(<ReportPreview reportTitle="T" onBack={() => undefined} />);
    await waitFor(() => expect(bridge.calls).toHaveLength(1));
    await act(async () => undefined);
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Export PDF" })).toBeDisabled();
    expect(document.querySelector("iframe")).toBeNull();
  });

  it("shows a failed read in the banner and keeps the export off", async () => {
    installFakeBridge({
      get_report_preview_html: () => {
        throw "Lock error: poisoned";
      },
    });
    render(<ReportPreview reportTitle="T" onBack={() => undefined} />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Lock error: poisoned");
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(screen.getByRole("button", { name: "Export PDF" })).toBeDisabled();
  });

  it("sends the block's values and the live document with its doctype and overrides", async () => {
    const { bridge, button } = await showPreview(
      reportWith(JSON.stringify(params)),
      () => "/tmp/x.pdf",
    );
    fireEvent.click(button);
    await screen.findByRole("button", { name: "Saved!" });
    const call = bridge.calls.find((c) => c.command === "export_report_pdf")!;
    const { htmlContent, ...rest } = call.args;
    expect(rest).toEqual(params);
    expect(htmlContent).toMatch(/^<!DOCTYPE html><html lang="en"><head>/);
    expect(htmlContent).toContain('<style id="orvanta-preview-overrides">');
    expect(htmlContent).toContain("<h1>Report</h1>");
    // The printer adds the fonts itself.
    expect(htmlContent).not.toContain("@font-face");
  });

  it.each([
    ["no block", reportWith(null), /^Export parameters not found in report template$/],
    ["an empty block", reportWith(""), /^Export parameters not found in report template$/],
    ["a block that is not JSON", reportWith("{suggestedFilename:"), /JSON/],
  ])("fails the export without calling the back end for %s", async (_, html, reason) => {
    const { bridge, button } = await showPreview(html, () => "/tmp/x.pdf");
    fireEvent.click(button);
    await screen.findByRole("button", { name: "Export Failed" });
    expect(bridge.calls.some((c) => c.command === "export_report_pdf")).toBe(false);
    expect(screen.getByRole("alert")).toHaveTextContent(reason);
  });

  it.each([
    ["a cancelled save dialog is silent", "Save cancelled", "Export PDF", false],
    ["a cancel pressed during the print is silent", "PDF export cancelled", "Export PDF", false],
    [
      "any other failure shows Export Failed and why",
      "PDF export failed: the browser did not finish within 120 seconds",
      "Export Failed",
      true,
    ],
  ])("%s", async (_, failure, caption, told) => {
    const { bridge, button } = await showPreview(reportWith(JSON.stringify(params)), () => {
      throw failure;
    });
    fireEvent.click(button);
    await waitFor(() => expect(button).toBeEnabled());
    expect(button).toHaveTextContent(caption);
    const logged = bridge.calls.filter((c) => c.command === "log_frontend_event");
    if (told) {
      expect(screen.getByRole("alert")).toHaveTextContent(failure);
      expect(logged.map((c) => c.args)).toEqual([
        { level: "error", message: `Export Failed: ${failure}` },
      ]);
    } else {
      expect(screen.queryByRole("alert")).toBeNull();
      expect(logged).toEqual([]);
    }
  });

  it("keeps the reason of a failure after its label, until the next export starts", async () => {
    let attempt = 0;
    let finish: (path: string) => void = () => undefined;
    const { button } = await showPreview(reportWith(JSON.stringify(params)), () => {
      attempt += 1;
      if (attempt === 1) throw "Saving to system directories is not allowed.";
      return new Promise<string>((resolve) => (finish = resolve));
    });
    vi.useFakeTimers();
    fireEvent.click(button);
    await act(async () => undefined);
    expect(button).toHaveTextContent("Export Failed");
    await act(async () => vi.advanceTimersByTime(3000));
    expect(button).toHaveTextContent("Export PDF");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Saving to system directories is not allowed.",
    );
    fireEvent.click(button);
    await act(async () => undefined);
    expect(button).toHaveTextContent("Exporting...");
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => finish("/tmp/x.pdf"));
  });

  it("keeps Export PDF in its place while it runs, and a double click's second click cancels nothing", async () => {
    const { bridge, button } = await showPreview(
      reportWith(JSON.stringify(params)),
      () => new Promise<string>(() => undefined),
      { cancel_report_export: () => true },
    );
    bridge.calls.length = 0;
    fireEvent.click(button, { detail: 1 });
    await act(async () => undefined);
    const cancel = screen.getByRole("button", { name: "Cancel" });
    // Export PDF stays the last of the bar, so the second click lands on it, not on Cancel.
    expect(cancel.compareDocumentPosition(button) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.click(cancel, { detail: 2 });
    fireEvent.click(button, { detail: 2 });
    await act(async () => undefined);
    expect(bridge.calls.map((c) => c.command)).toEqual(["export_report_pdf"]);
  });

  it("counts the seconds of an export and stops it on Cancel", async () => {
    let fail: (reason: string) => void = () => undefined;
    const { bridge, button } = await showPreview(
      reportWith(JSON.stringify(params)),
      () => new Promise<string>((_, reject) => (fail = reject)),
      { cancel_report_export: () => true },
    );
    bridge.calls.length = 0;
    vi.useFakeTimers();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    fireEvent.click(button);
    await act(async () => undefined);
    expect(button).toHaveTextContent(/^Exporting\.\.\.$/);
    expect(screen.getByTestId("elapsed-time")).toHaveTextContent("0 s");
    await act(async () => vi.advanceTimersByTime(12_000));
    expect(screen.getByTestId("elapsed-time")).toHaveTextContent("12 s");

    const cancel = screen.getByRole("button", { name: "Cancel" });
    fireEvent.click(cancel);
    await act(async () => undefined);
    expect(cancel).toBeDisabled();
    expect(bridge.calls.map((c) => c.command)).toEqual([
      "export_report_pdf",
      "cancel_report_export",
    ]);
    // The export answers once its browser has gone.
    await act(async () => fail("PDF export cancelled"));
    expect(button).toHaveTextContent("Export PDF");
    expect(button).toBeEnabled();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(screen.queryByTestId("elapsed-time")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("ignores a second press while the first export waits, and clears the label after 2 s", async () => {
    let finish: (path: string) => void = () => undefined;
    const { bridge, button } = await showPreview(
      reportWith(JSON.stringify(params)),
      () => new Promise<string>((resolve) => (finish = resolve)),
    );
    vi.useFakeTimers();
    fireEvent.click(button);
    fireEvent.click(button);
    await act(async () => undefined);
    expect(button).toHaveTextContent("Exporting...");
    expect(button).toBeDisabled();
    expect(bridge.calls.filter((c) => c.command === "export_report_pdf")).toHaveLength(1);
    await act(async () => finish("/tmp/x.pdf"));
    expect(button).toHaveTextContent("Saved!");
    await act(async () => vi.advanceTimersByTime(2000));
    expect(button).toHaveTextContent("Export PDF");
  });

  it("reports a frame it cannot reach and keeps the banner after the label clears", async () => {
    const { bridge, frame, button } = await showPreview(
      reportWith(JSON.stringify(params)),
      () => "",
    );
    Object.defineProperty(frame, "contentDocument", { value: null });
    vi.useFakeTimers();
    fireEvent.click(button);
    expect(button).toHaveTextContent("Export Failed");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Cannot access report content. Please close and reopen the preview.",
    );
    await act(async () => vi.advanceTimersByTime(3000));
    expect(button).toHaveTextContent("Export PDF");
    expect(screen.getByRole("alert")).toBeInTheDocument();
    expect(bridge.calls.some((c) => c.command === "export_report_pdf")).toBe(false);
  });
});
