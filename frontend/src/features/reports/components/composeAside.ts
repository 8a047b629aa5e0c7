// A report composed on a worker thread of its own, so that the window goes on drawing while a report
// of thousands of findings is composed; where no worker can be started, in the page itself. Either
// way the document is the same text.

import type { AnyReportData, ReportOptions } from "../documents/reportFrame";
import { composeReport } from "../documents/templates";

export interface ComposeRequest {
  templateType: string;
  data: AnyReportData;
  options: ReportOptions;
}

export type ComposeAnswer = { html: string } | { failure: string };

function startWorker(): Worker | null {
  if (typeof Worker === "undefined") return null;
  try {
    return new Worker(new URL("./composeWorker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
}

export function composeAside(request: ComposeRequest): Promise<string> {
  const here = () => composeReport(request.templateType, request.data, request.options);
  const worker = startWorker();
  if (worker === null) return Promise.resolve().then(here);
  return new Promise<string>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<ComposeAnswer>) => {
      if ("html" in event.data) resolve(event.data.html);
      else reject(new Error(event.data.failure));
    };
    // A worker that could not be loaded or run leaves the composing to the page.
    worker.onerror = (event) => {
      event.preventDefault();
      try {
        resolve(here());
      } catch (caught) {
        reject(caught);
      }
    };
    worker.postMessage(request);
  }).finally(() => worker.terminate());
}
