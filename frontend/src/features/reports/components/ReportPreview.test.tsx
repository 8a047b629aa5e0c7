import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import {
  documentMarkup,
  previewOverrideStyle,
  previewPieces,
  withReportPolicy,
} from "./previewDocument";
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

// The frame once the preview has written the whole document into it.
async function wholeFrame() {
  const frame = document.querySelector("iframe")!;
  await waitFor(() => expect(frame).toHaveAttribute("aria-busy", "false"), { timeout: 5000 });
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
  const frame = await wholeFrame();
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

describe("previewPieces", () => {
  const head = "<!DOCTYPE html><html><head><style>p { color: red; }</style></head>";
  const cards = Array.from({ length: 40 }, (_, n) => `<div data-part-start><p>card ${n}</p></div>`);
  it.each([
    ["a document with a body", head + "<body>" + cards.join("") + "</body></html>", 100, 200],
    ["a text without a body", cards.join(""), 100, 200],
    ["a text shorter than the first piece", head + "<body><p>x</p></body>", 1000, 200],
    ["a text without a tag after the first cut", "<p>" + "x".repeat(900), 10, 10],
  ])("cuts %s before a tag, head and the first size whole", (_, text, first, step) => {
    const pieces = previewPieces(text, first, step);
    expect(pieces.join("")).toBe(text);
    const body = Math.max(text.indexOf("<body"), 0);
    expect(pieces[0].length).toBeGreaterThanOrEqual(Math.min(body + first, text.length));
    for (const piece of pieces.slice(1)) expect(piece.startsWith("<")).toBe(true);
    for (const piece of pieces.slice(1, -1)) expect(piece.length).toBeGreaterThanOrEqual(step);
  });
});

// A report of 600 cards, each a few hundred characters: several pieces past the first.
const cardCount = 600;
const largeReport = reportWith(JSON.stringify(params)).replace(
  "<h1>Report</h1>",
  "<h1>Report</h1>" +
    Array.from(
      { length: cardCount },
      (_, n) =>
        `<div class="finding-card"${n > 0 ? " data-part-start" : ""}><h3>Finding ${n + 1}</h3>` +
        `<p>${"Text of the finding. ".repeat(40)}</p></div>`,
    ).join(""),
);

// The markup of the shown document parsed whole, in one write, as a frame of its own.
function parsedWhole(html: string): string {
  const frame = document.createElement("iframe");
  document.body.append(frame);
  const doc = frame.contentDocument!;
  doc.open();
  doc.write(withPreviewOverrides(withReportPolicy(html)));
  doc.close();
  const markup = documentMarkup(doc);
  frame.remove();
  return markup;
}

// jsdom parses every write into a document as a document of its own, where a browser's parser reads
// the writes between open and close as one stream. Here a frame's document parses all that was written
// since it was opened at each write, which is what a browser shows at that moment, and keeps the
// writes in order.
function streamingFrames() {
  const real = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, "contentDocument")!;
  const writes = new WeakMap<Document, string[]>();
  const streaming = new WeakMap<Document, Document>();
  Object.defineProperty(HTMLIFrameElement.prototype, "contentDocument", {
    configurable: true,
    get(this: HTMLIFrameElement) {
      const doc = real.get!.call(this) as Document | null;
      if (!doc) return doc;
      if (!streaming.has(doc)) {
        const open = () => {
          writes.set(doc, []);
          doc.open();
          doc.close();
        };
        const write = (text: string) => {
          const written = writes.get(doc)!;
          written.push(text);
          doc.open();
          doc.write(written.join(""));
          doc.close();
        };
        const close = () => writes.get(doc)!.push("(closed)");
        const own: Record<PropertyKey, unknown> = { open, write, close };
        streaming.set(
          doc,
          new Proxy(doc, {
            get(target, key) {
              if (key in own) return own[key];
              const value: unknown = Reflect.get(target, key, target);
              return typeof value === "function" ? (value as () => unknown).bind(target) : value;
            },
          }),
        );
      }
      return streaming.get(doc);
    },
  });
  return {
    writes: (frame: HTMLElement) => writes.get(real.get!.call(frame) as Document) ?? [],
    restore: () => Object.defineProperty(HTMLIFrameElement.prototype, "contentDocument", real),
  };
}

describe("ReportPreview of a large report", () => {
  let frames: ReturnType<typeof streamingFrames>;
  beforeEach(() => (frames = streamingFrames()));
  afterEach(() => frames.restore());
  const frameTimers: Parameters<typeof vi.useFakeTimers>[0] = {
    toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"],
  };
  const lastTitle = `Finding ${cardCount}`;

  async function showLarge() {
    const bridge = installFakeBridge({ export_report_pdf: () => "/tmp/x.pdf" });
    vi.useFakeTimers(frameTimers);
    render(<ReportPreview reportTitle="Large" document={largeReport} onBack={() => undefined} />);
    await act(async () => undefined);
    const frame = screen.getByTitle("Large");
    return { bridge, frame, doc: () => (frame as HTMLIFrameElement).contentDocument! };
  }
  const shownLarge = withPreviewOverrides(withReportPolicy(largeReport));

  it("shows the first part at once and the rest as it comes, ending with the whole document", async () => {
    const pieces = previewPieces(shownLarge);
    expect(pieces.length).toBeGreaterThan(2);
    const { frame, doc } = await showLarge();
    expect(frames.writes(frame)).toEqual([pieces[0]]);
    expect(frame).toHaveAttribute("aria-busy", "true");
    expect(doc().body.textContent).toContain("Finding 1");
    expect(doc().body.textContent).not.toContain(lastTitle);
    const firstCards = doc().querySelectorAll(".finding-card").length;

    await act(async () => vi.advanceTimersByTime(50));
    expect(doc().querySelectorAll(".finding-card").length).toBeGreaterThan(firstCards);

    await act(async () => vi.advanceTimersByTime(5000));
    expect(frame).toHaveAttribute("aria-busy", "false");
    expect(frames.writes(frame)).toEqual([...pieces, "(closed)"]);
    expect(doc().querySelectorAll(".finding-card")).toHaveLength(cardCount);
    expect(documentMarkup(doc())).toBe(parsedWhole(largeReport));
  });

  it("sends the whole document when Export PDF is pressed before the rest has come", async () => {
    const { bridge, frame, doc } = await showLarge();
    expect(doc().body.textContent).not.toContain(lastTitle);
    fireEvent.click(screen.getByRole("button", { name: "Export PDF" }));
    await act(async () => undefined);
    expect(frame).toHaveAttribute("aria-busy", "false");
    const call = bridge.calls.find((c) => c.command === "export_report_pdf")!;
    expect(call.args.htmlContent).toBe(parsedWhole(largeReport));
    expect(call.args.htmlContent).toMatch(/^<!DOCTYPE html><html lang="en"><head>/);
    // Nothing is written twice once the timers run on.
    await act(async () => vi.advanceTimersByTime(5000));
    expect(frames.writes(frame).join("")).toBe(shownLarge + "(closed)");
  });
});

describe("ReportPreview", () => {
  it("shows the kept document sandboxed without scripts, under the policy, with the overrides", async () => {
    const { frame } = await showPreview(reportWith(JSON.stringify(params)), () => "/tmp/x.pdf");
    expect(frame.getAttribute("sandbox")).toBe("allow-same-origin");
    // The policy is the first thing the frame's document holds, before anything that loads.
    const doc = frame.contentDocument!;
    expect(doc.doctype?.name).toBe("html");
    expect(doc.documentElement.getAttribute("lang")).toBe("en");
    expect(doc.head.firstElementChild?.outerHTML).toBe(policy);
    expect(doc.head.lastElementChild?.outerHTML).toBe(previewOverrideStyle);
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
