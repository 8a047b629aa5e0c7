import type { DownloadEvent } from "./shell";

// Turns the updater's download events into the whole percentage shown beside the bar. Without an
// announced length nothing can be measured, so the bar waits for "Finished".
export function downloadProgress(
  onPercent: (percent: number) => void,
): (event: DownloadEvent) => void {
  let total = 0;
  let received = 0;
  return (event) => {
    if (event.event === "Started") {
      if (event.data.contentLength) total = event.data.contentLength;
    } else if (event.event === "Progress") {
      received += event.data.chunkLength;
      // A server that sends more than it announced never shows more than the whole.
      if (total > 0) onPercent(Math.min(100, Math.round((received / total) * 100)));
    } else if (event.event === "Finished") {
      onPercent(100);
    }
  };
}
