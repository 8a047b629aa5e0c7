import type { DownloadEvent } from "./shell";

// Turns the updater's download events into the whole percentage shown beside the bar. Without an
// announced length nothing can be measured, so the bar waits for "Finished".
// `onBound` hears how long the download may take in all, when the updater could tell.
export function downloadProgress(
  onPercent: (percent: number) => void,
  onBound?: (seconds: number) => void,
): (event: DownloadEvent) => void {
  let total = 0;
  let received = 0;
  return (event) => {
    if (event.event === "Started") {
      if (event.data.contentLength) total = event.data.contentLength;
      if (typeof event.data.boundSeconds === "number") onBound?.(event.data.boundSeconds);
    } else if (event.event === "Progress") {
      received += event.data.chunkLength;
      // A server that sends more than it announced never shows more than the whole.
      if (total > 0) onPercent(Math.min(100, Math.round((received / total) * 100)));
    } else if (event.event === "Finished") {
      onPercent(100);
    }
  };
}

// The seconds under two minutes, whole minutes from there on.
export function boundText(seconds: number): string {
  return seconds < 120 ? `${seconds} seconds` : `${Math.ceil(seconds / 60)} minutes`;
}

// How long an update check may take in all, as the updater keeps it.
export const updateCheckBoundSeconds = 60;
