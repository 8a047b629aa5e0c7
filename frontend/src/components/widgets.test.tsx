import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { downscaleImage } from "../lib/downscaleImage";
import { forgetAppVersion } from "../lib/shell";
import { records } from "../testing/scanRecords";
import { ConfirmDialog } from "./ConfirmDialog";
import { EmptyState } from "./EmptyState";
import { ErrorBanner } from "./ErrorBanner";
import { HelpMenu } from "./HelpMenu";
import { SeverityBadge } from "./SeverityBadge";
import { displayTitle, effectiveSeverity, triageStatusLabel } from "./statusStyles";

describe("small widgets", () => {
  it("ErrorBanner dismisses only when asked to", () => {
    const onDismiss = vi.fn();
    const { rerender } = render(<ErrorBanner message="Failed to load clients: boom" />);
    expect(screen.queryByRole("button")).toBeNull();
    rerender(<ErrorBanner message="Failed to load clients: boom" onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it("ConfirmDialog calls its owner and ignores clicks on the dimmed page", () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { container } = render(
      <ConfirmDialog
        title="Delete"
        message="Sure?"
        confirmLabel="Delete it"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );
    fireEvent.click(container.firstChild as Element);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete it" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("ConfirmDialog takes the focus on Cancel and gives it back to the button that opened it", () => {
    function Owner() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Delete report</button>
          {open && (
            <ConfirmDialog
              title="Delete"
              message="Sure?"
              confirmLabel="Delete it"
              onConfirm={() => setOpen(false)}
              onCancel={() => setOpen(false)}
            />
          )}
        </>
      );
    }
    render(<Owner />);
    const opener = screen.getByRole("button", { name: "Delete report" });
    for (const close of [
      () => fireEvent.keyDown(document, { key: "Escape" }),
      () => fireEvent.click(screen.getByRole("button", { name: "Delete it" })),
    ]) {
      opener.focus();
      fireEvent.click(opener);
      expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
      close();
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(opener).toHaveFocus();
    }
  });

  it("EmptyState shows its action", () => {
    const onClick = vi.fn();
    render(
      <EmptyState
        icon="📋"
        title="No scan loaded"
        subtitle="Open one"
        action={{ label: "Go", onClick }}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Go" }));
    expect(onClick).toHaveBeenCalled();
  });

  it.each([
    [4, "Critical"],
    [0, "Info"],
    [5, "Unknown"],
    [null, "Unknown"],
  ])("SeverityBadge of %j reads %s", (severity, label) => {
    render(<SeverityBadge severity={severity} />);
    expect(screen.getByText(label)).toBeInTheDocument();
  });

  it("derives the effective severity, display title and status chip", () => {
    expect(effectiveSeverity({ originalSeverity: 4, consultantSeverity: 0 })).toBe(0);
    expect(effectiveSeverity({ originalSeverity: 4, consultantSeverity: null })).toBe(4);
    expect(
      displayTitle({ consultantTitle: null, originalTitle: null, pluginName: "SSL" }, "Unknown"),
    ).toBe("SSL");
    expect(displayTitle({}, "Untitled Finding")).toBe("Untitled Finding");
    expect(triageStatusLabel("").label).toBe("Untriaged");
    expect(triageStatusLabel("weird").label).toBe("Untriaged");
    expect(triageStatusLabel("send_email").label).toBe("Send to Client");
  });
});

describe("HelpMenu", () => {
  beforeEach(forgetAppVersion);

  it("closes on Escape, shows About with the version, and opens the documentation", async () => {
    const bridge = records({ "plugin:opener|open_url": () => null });
    render(<HelpMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "About" }));
    expect(await screen.findByText("Version 0.2.9")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("dialog"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Documentation" }));
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Contact Support" }));
    const urls = bridge.calls
      .filter((c) => c.command === "plugin:opener|open_url")
      .map((c) => c.args.url as string);
    expect(urls[0]).toMatch(/\/docs$/);
    expect(urls[1]).toMatch(/^mailto:/);
  });

  it("moves through its entries with the arrow keys, and Escape gives the focus back", () => {
    records();
    render(<HelpMenu />);
    const help = screen.getByRole("button", { name: "Help" });
    fireEvent.click(help);
    const [about, docs, support] = screen.getAllByRole("menuitem");
    expect(about).toHaveFocus();
    const menu = screen.getByRole("menu");
    const steps: [string, HTMLElement][] = [
      ["ArrowDown", docs],
      ["ArrowDown", support],
      ["ArrowDown", about],
      ["ArrowUp", support],
      ["Home", about],
      ["End", support],
    ];
    for (const [key, focused] of steps) {
      fireEvent.keyDown(document.activeElement ?? menu, { key });
      expect(focused, key).toHaveFocus();
    }
    fireEvent.keyDown(document.activeElement ?? menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(help).toHaveFocus();
  });

  it("closes only the topmost of what is open on Escape", () => {
    records();
    const onCancel = vi.fn();
    render(
      <>
        <HelpMenu />
        <ConfirmDialog
          title="Delete"
          message="Sure?"
          confirmLabel="Delete it"
          onConfirm={() => undefined}
          onCancel={onCancel}
        />
      </>,
    );
    // The menu opened after the confirmation: the first Escape is the menu's.
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("closes the menu on a press outside it", () => {
    records();
    render(<HelpMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("downscaleImage", () => {
  const realImage = globalThis.Image;
  afterEach(() => {
    globalThis.Image = realImage;
  });

  function fakeImage(width: number, height: number, fails = false) {
    globalThis.Image = class {
      width = width;
      height = height;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      set src(_value: string) {
        queueMicrotask(() => (fails ? this.onerror?.() : this.onload?.()));
      }
    } as unknown as typeof Image;
  }

  it("fits the image into the box without enlarging it", async () => {
    const drawImage = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage } as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,OK");
    fakeImage(1000, 1000);
    await expect(downscaleImage("data:x", 450, 225)).resolves.toBe("data:image/png;base64,OK");
    expect(drawImage).toHaveBeenLastCalledWith(expect.anything(), 0, 0, 225, 225);
    fakeImage(100, 50);
    await downscaleImage("data:x", 450, 225);
    expect(drawImage).toHaveBeenLastCalledWith(expect.anything(), 0, 0, 100, 50);
  });

  it.each([
    [
      "a source that is not an image",
      true,
      "Failed to load image. The file may be corrupt or not a supported format.",
    ],
    ["a canvas without a 2D context", false, "Failed to create canvas context"],
  ])("fails for %s", async (_case, fails, message) => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    fakeImage(10, 10, fails);
    await expect(downscaleImage("data:x", 450, 225)).rejects.toThrow(message);
  });

  it("gives up after 10 seconds", async () => {
    vi.useFakeTimers();
    try {
      globalThis.Image = class {
        set src(_value: string) {}
      } as unknown as typeof Image;
      const result = downscaleImage("data:x", 450, 225);
      vi.advanceTimersByTime(10_000);
      await expect(result).rejects.toThrow("Image processing timed out");
    } finally {
      vi.useRealTimers();
    }
  });
});
