import { describe, expect, it } from "vitest";
import { downloadProgress } from "./downloadProgress";
import type { DownloadEvent } from "./shell";

const started = (contentLength: number | null): DownloadEvent => ({
  event: "Started",
  data: { contentLength },
});
const chunk = (chunkLength: number): DownloadEvent => ({
  event: "Progress",
  data: { chunkLength },
});
const finished: DownloadEvent = { event: "Finished" };

describe("downloadProgress", () => {
  it.each([
    [
      "a known length in three chunks",
      [started(1000), chunk(333), chunk(333), chunk(334), finished],
      [33, 67, 100, 100],
    ],
    ["a half rounds up", [started(8), chunk(1), chunk(3)], [13, 50]],
    ["no length: nothing until Finished", [started(null), chunk(500), chunk(500), finished], [100]],
    ["a zero length counts as none", [started(0), chunk(10), finished], [100]],
    ["more than announced stays at the whole", [started(100), chunk(150)], [100]],
  ])("%s", (_name, events, expected) => {
    const seen: number[] = [];
    const onEvent = downloadProgress((percent) => seen.push(percent));
    events.forEach(onEvent);
    expect(seen).toEqual(expected);
  });
});
