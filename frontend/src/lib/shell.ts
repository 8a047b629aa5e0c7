import { useEffect, useState } from "react";
import { invoke as transportInvoke } from "./invoke";

// The desktop shell's own operations, reached over the same bridge as the commands.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export function openFileDialog(options: DialogOptions): Promise<string | null> {
  return transportInvoke<string | null>("plugin:dialog|open", {
    options: Object.freeze({ ...options }),
  });
}

export function saveFileDialog(options: DialogOptions): Promise<string | null> {
  return transportInvoke<string | null>("plugin:dialog|save", {
    options: Object.freeze({ ...options }),
  });
}

export function openUrl(url: string): Promise<unknown> {
  return transportInvoke("plugin:opener|open_url", { url });
}

export function restartApp(): Promise<unknown> {
  return transportInvoke("plugin:process|restart", {});
}

// An update offered by the shell's updater: its version and the handle the shell keeps for it.
export interface UpdateHandle {
  version: string;
  rid?: number;
  [other: string]: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null; boundSeconds?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export async function checkForUpdate(): Promise<UpdateHandle | null> {
  const answer = await transportInvoke<UpdateHandle | null>("plugin:updater|check", {});
  return answer && typeof answer.version === "string" ? answer : null;
}

export function downloadAndInstall(
  update: UpdateHandle,
  onEvent: (event: DownloadEvent) => void,
): Promise<unknown> {
  // The bridge carries no channel objects; the shell posts progress back as messages of the form
  // { orvantaUpdateProgress: rid, event } while the call is open.
  const listener = (message: MessageEvent) => {
    const data = message.data as { orvantaUpdateProgress?: unknown; event?: DownloadEvent };
    if (
      message.source === window &&
      data &&
      data.orvantaUpdateProgress === update.rid &&
      data.event
    )
      onEvent(data.event);
  };
  window.addEventListener("message", listener);
  return transportInvoke("plugin:updater|download_and_install", { rid: update.rid }).finally(() =>
    window.removeEventListener("message", listener),
  );
}

// Stops the update check that runs, or with an update the download of it; the stopped call then fails
// with the updater's own words.
export function cancelUpdateCheck(): Promise<unknown> {
  return transportInvoke("plugin:updater|cancel", {});
}

export function cancelDownload(update: UpdateHandle): Promise<unknown> {
  return transportInvoke("plugin:updater|cancel", { rid: update.rid });
}

export function closeResource(update: UpdateHandle): Promise<unknown> {
  return transportInvoke("plugin:resources|close", { rid: update.rid });
}

// The version is asked once per page load and shared by every user of the hook.
let knownVersion: string | null = null;
let versionRequest: Promise<string | null> | null = null;

function requestVersion(): Promise<string | null> {
  versionRequest ??= transportInvoke<string>("plugin:app|version", {}).then(
    (version) => (knownVersion = typeof version === "string" ? version : null),
    () => null,
  );
  return versionRequest;
}

export function useAppVersion(): { version: string | null } {
  const [version, setVersion] = useState<string | null>(knownVersion);
  useEffect(() => {
    if (knownVersion !== null) return;
    let live = true;
    void requestVersion().then((v) => {
      if (live) setVersion(v);
    });
    return () => {
      live = false;
    };
  }, []);
  return { version };
}

// Tests start each case with a fresh page load.
export function forgetAppVersion(): void {
  knownVersion = null;
  versionRequest = null;
}
