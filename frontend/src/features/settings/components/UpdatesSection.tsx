import { useEffect, useReducer, useRef, useState } from "react";
import { Button } from "../../../components/Button";
import { NoticeBox } from "../../../components/NoticeBox";
import { SettingRow } from "../../../components/SettingRow";
import { Spinner } from "../../../components/Spinner";
import { updatesConfigured } from "../../../lib/buildSettings";
import { errorText } from "../../../lib/commands";
import {
  boundText,
  downloadProgress,
  updateCheckBoundSeconds,
} from "../../../lib/downloadProgress";
import {
  cancelDownload,
  cancelUpdateCheck,
  checkForUpdate,
  closeResource,
  downloadAndInstall,
  restartApp,
  useAppVersion,
  type UpdateHandle,
} from "../../../lib/shell";
import { canCheck, initialUpdateSection, updateSectionStep } from "./updateSection";

export function UpdatesSection() {
  const { version } = useAppVersion();
  const [state, dispatch] = useReducer(updateSectionStep, initialUpdateSection);
  const held = useRef<UpdateHandle | null>(null);
  const [downloadBound, setDownloadBound] = useState<number | null>(null);

  // Leaving the page lets go of the offered update; the frame's own banner holds its own handle.
  useEffect(
    () => () => {
      if (held.current) closeResource(held.current).catch(() => undefined);
      held.current = null;
    },
    [],
  );

  const hold = (handle: UpdateHandle | null) => {
    if (held.current && held.current !== handle) closeResource(held.current).catch(() => undefined);
    held.current = handle;
  };

  const check = async () => {
    if (!canCheck(state.status)) return;
    dispatch({ type: "check" });
    try {
      const found = await checkForUpdate();
      hold(found);
      if (found) dispatch({ type: "found", version: found.version, body: found.body });
      else dispatch({ type: "none" });
    } catch (error) {
      dispatch({ type: "failed", error: errorText(error) });
    }
  };

  const install = async () => {
    const handle = held.current;
    if (!handle || state.status !== "available") return;
    dispatch({ type: "download" });
    setDownloadBound(null);
    try {
      await downloadAndInstall(
        handle,
        downloadProgress((percent) => dispatch({ type: "progress", percent }), setDownloadBound),
      );
      dispatch({ type: "installed" });
      await restartApp();
    } catch (error) {
      dispatch({ type: "failed", error: errorText(error) });
    }
  };

  return (
    <div className="grid grid-cols-1 gap-3.5">
      <SettingRow
        title="Application Updates"
        description={`Current version: ${version === null ? "..." : `v${version}`}`}
      >
        {updatesConfigured && canCheck(state.status) && (
          <Button
            variant="outline"
            onClick={check}
            className="py-2 px-4 rounded-control text-control font-semibold"
          >
            Check for Updates
          </Button>
        )}
      </SettingRow>
      {!updatesConfigured && (
        <div className="text-body text-fg-secondary">
          This build has no update server configured, so it cannot look for updates. A newer version
          comes with a new installation.
        </div>
      )}
      {state.status === "checking" && (
        <div className="flex flex-wrap items-center gap-2 text-body text-fg-secondary">
          <Spinner size={14} />
          <span>Checking for updates...</span>
          <span className="text-detail">
            Stops after {boundText(updateCheckBoundSeconds)} without an answer.
          </span>
          <CancelButton onClick={() => void cancelUpdateCheck().catch(() => undefined)} />
        </div>
      )}
      {state.status === "up-to-date" && (
        <NoticeBox tone="success">You&apos;re running the latest version.</NoticeBox>
      )}
      {state.status === "available" && (
        <div className="flex items-start justify-between gap-4 py-3 px-3.5 rounded-card border border-line bg-page">
          <div className="min-w-0">
            <div className="text-control font-bold">Version {state.newVersion} is available</div>
            {state.releaseNotes !== "" && (
              <div
                data-selectable
                className="text-body text-fg-secondary mt-1 whitespace-pre-wrap wrap-anywhere"
              >
                {state.releaseNotes}
              </div>
            )}
          </div>
          <Button
            onClick={install}
            className="py-2 px-4 rounded-control text-control font-semibold shrink-0"
          >
            Download &amp; Install
          </Button>
        </div>
      )}
      {state.status === "downloading" && (
        <div className="grid grid-cols-1 gap-2">
          <div className="flex flex-wrap items-center gap-2 text-body">
            <span>
              Downloading update...
              {state.downloadProgress !== null && ` ${state.downloadProgress}%`}
            </span>
            {downloadBound !== null && (
              <span className="text-detail text-fg-secondary">
                Stops if not done within {boundText(downloadBound)}.
              </span>
            )}
            <CancelButton
              onClick={() => {
                if (held.current) void cancelDownload(held.current).catch(() => undefined);
              }}
            />
          </div>
          <div className="h-1 bg-line rounded-[2px] overflow-hidden">
            <div
              data-testid="update-progress"
              className="h-full bg-info"
              style={{ width: `${state.downloadProgress ?? 0}%` }}
            />
          </div>
        </div>
      )}
      {state.status === "ready" && (
        <NoticeBox tone="success">Update installed. Restarting...</NoticeBox>
      )}
      {state.status === "error" && (
        <NoticeBox tone="error">{state.updateError || "Failed to check for updates."}</NoticeBox>
      )}
    </div>
  );
}

function CancelButton({ onClick }: { onClick: () => void }) {
  return (
    <Button
      variant="outline"
      onClick={onClick}
      className="ml-auto py-1 px-2.5 rounded-control text-detail font-semibold"
    >
      Cancel
    </Button>
  );
}
