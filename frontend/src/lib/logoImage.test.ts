import { afterEach, describe, expect, it, vi } from "vitest";
import { maxLogoFileBytes, prepareLogo } from "./logoImage";

const realImage = globalThis.Image;

// An image of the given size that loads (or fails to) as soon as its source is set.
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

describe("prepareLogo", () => {
  afterEach(() => {
    globalThis.Image = realImage;
    vi.restoreAllMocks();
  });

  it.each([
    [2000, 500, 450, 113],
    [900, 300, 450, 150],
    [300, 100, 300, 100],
    [200, 100, 200, 100],
    [1000, 1000, 225, 225],
  ])("stores %i × %i at %i × %i as a PNG", async (width, height, storedWidth, storedHeight) => {
    const drawImage = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage } as never);
    const toDataURL = vi
      .spyOn(HTMLCanvasElement.prototype, "toDataURL")
      .mockReturnValue("data:image/png;base64,OK");
    fakeImage(width, height);
    await expect(prepareLogo(new File(["x"], "logo.jpg"))).resolves.toEqual({
      kind: "ready",
      dataUrl: "data:image/png;base64,OK",
    });
    expect(drawImage).toHaveBeenCalledWith(expect.anything(), 0, 0, storedWidth, storedHeight);
    expect(toDataURL).toHaveBeenCalledWith("image/png");
  });

  it("accepts a file of exactly 5 MiB and refuses one byte more before reading it", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
      drawImage: vi.fn(),
    } as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,OK");
    fakeImage(10, 10);
    const read = vi.spyOn(FileReader.prototype, "readAsDataURL");
    const limit = new File([new Uint8Array(maxLogoFileBytes)], "limit.png");
    expect((await prepareLogo(limit)).kind).toBe("ready");
    read.mockClear();
    const over = new File([new Uint8Array(maxLogoFileBytes + 1)], "over.png");
    expect(await prepareLogo(over)).toEqual({ kind: "too-large" });
    expect(read).not.toHaveBeenCalled();
  });

  it("calls an image that does not load unusable", async () => {
    fakeImage(10, 10, true);
    expect(await prepareLogo(new File(["not an image"], "notes.png"))).toEqual({
      kind: "unusable",
    });
  });
});
