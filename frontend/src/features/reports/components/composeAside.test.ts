import { afterEach, describe, expect, it, vi } from "vitest";
import { reportOptions, singleScanData } from "../documents/reportFixtures";
import { composeReport } from "../documents/templates";
import { composeAside, type ComposeAnswer, type ComposeRequest } from "./composeAside";

const request: ComposeRequest = {
  templateType: "vulnerability_assessment",
  data: singleScanData(),
  options: reportOptions(),
};

// A worker that answers each request as `answer` says, from a later task, as a thread would.
function workerAnswering(answer: (request: ComposeRequest) => ComposeAnswer | "fails to load") {
  const made: { terminated: boolean }[] = [];
  class FakeWorker {
    onmessage: ((event: MessageEvent<ComposeAnswer>) => void) | null = null;
    onerror: ((event: ErrorEvent) => void) | null = null;
    terminated = false;
    constructor() {
      made.push(this);
    }
    postMessage(sent: ComposeRequest) {
      // The request crosses to the worker as a copy.
      const copy = structuredClone(sent);
      setTimeout(() => {
        const result = answer(copy);
        if (result === "fails to load") this.onerror?.(new ErrorEvent("error"));
        else this.onmessage?.(new MessageEvent("message", { data: result }));
      });
    }
    terminate() {
      this.terminated = true;
    }
  }
  vi.stubGlobal("Worker", FakeWorker);
  return made;
}

afterEach(() => vi.unstubAllGlobals());

describe("composeAside", () => {
  const composed = () => composeReport(request.templateType, request.data, request.options);

  it.each([
    [
      "the worker's document",
      (sent: ComposeRequest) => ({
        html: composeReport(sent.templateType, sent.data, sent.options),
      }),
    ],
    ["the page's own document when the worker cannot be loaded", () => "fails to load" as const],
  ])("gives %s, the same text, and ends the worker", async (_, answer) => {
    const made = workerAnswering(answer);
    await expect(composeAside(request)).resolves.toBe(composed());
    expect(made.map((worker) => worker.terminated)).toEqual([true]);
  });

  it("fails with the worker's failure text", async () => {
    workerAnswering(() => ({ failure: "undefined is not an object" }));
    await expect(composeAside(request)).rejects.toThrow(/^undefined is not an object$/);
  });

  it("composes in the page where there are no workers", async () => {
    vi.stubGlobal("Worker", undefined);
    await expect(composeAside(request)).resolves.toBe(composed());
  });
});
