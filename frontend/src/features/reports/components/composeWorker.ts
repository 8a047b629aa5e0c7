// Composes a report away from the window's thread: the page posts the template type, the report data
// and the options, and gets the document back, or the text of the failure.

import { composeReport } from "../documents/templates";
import type { ComposeRequest, ComposeAnswer } from "./composeAside";

self.onmessage = (event: MessageEvent<ComposeRequest>) => {
  const { templateType, data, options } = event.data;
  let answer: ComposeAnswer;
  try {
    answer = { html: composeReport(templateType, data, options) };
  } catch (caught) {
    answer = { failure: caught instanceof Error ? caught.message : String(caught) };
  }
  self.postMessage(answer);
};
