import { useEffect, useState } from "react";
import { Button } from "../../../components/Button";
import { Icon } from "../../../components/Icon";
import { SettingDivider, SettingRow } from "../../../components/SettingRow";
import { useTimers } from "../../../components/useTimers";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { exportLogs } from "../../exports/api/logExport";
import { getDebugMode, setDebugMode } from "../api/diagnostics";

type ExportState = "idle" | "success" | "error";

export function DiagnosticsSection() {
  const [debugEnabled, setDebugEnabled] = useState(false);
  const [debugLoaded, setDebugLoaded] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exportState, setExportState] = useState<ExportState>("idle");
  const [exportError, setExportError] = useState("");
  const later = useTimers();

  useEffect(() => {
    let live = true;
    getDebugMode().then(
      (enabled) => {
        if (!live) return;
        setDebugEnabled(enabled);
        setDebugLoaded(true);
      },
      // An unreadable switch shows as off.
      () => live && setDebugLoaded(true),
    );
    return () => {
      live = false;
    };
  }, []);

  const toggle = async () => {
    const wanted = !debugEnabled;
    try {
      await setDebugMode(wanted);
      setDebugEnabled(wanted);
    } catch {
      // The switch stays as it was: it shows what the back end holds.
    }
  };

  const exportAll = async () => {
    if (exporting) return;
    setExporting(true);
    setExportState("idle");
    try {
      await exportLogs();
      setExportState("success");
      later("export", 4000, () => setExportState("idle"));
    } catch (reason) {
      const text = errorText(reason);
      // A closed save dialog is the user's choice, not a failure.
      if (!text.includes("cancelled")) {
        setExportError(text);
        setExportState("error");
        later("export", 5000, () => setExportState("idle"));
      }
    }
    setExporting(false);
  };

  return (
    <div>
      <SettingRow
        title="Debug Mode"
        description="Enable verbose logging for troubleshooting. Logs are saved to your app data folder."
      >
        {debugLoaded && (
          <Button
            variant="bare"
            role="switch"
            aria-checked={debugEnabled}
            aria-label="Debug Mode"
            onClick={toggle}
            className={cx(
              "relative w-11 h-6 rounded-[12px] border-none cursor-pointer transition-colors",
              debugEnabled ? "bg-accent" : "bg-line",
            )}
          >
            <span
              className={cx(
                "absolute top-0.5 w-5 h-5 rounded-[50%] bg-fg transition-[left]",
                debugEnabled ? "left-5.5" : "left-0.5",
              )}
            />
          </Button>
        )}
      </SettingRow>
      <SettingDivider />
      <SettingRow title="Export Logs" description="Save all log files as a .zip for support.">
        {exportState === "success" && (
          <span className="inline-flex items-center gap-1 text-success text-body">
            <Icon name="check" size={14} />
            Exported
          </span>
        )}
        {exportState === "error" && (
          <span role="alert" className="text-danger-fg text-body max-w-80 wrap-anywhere">
            {exportError}
          </span>
        )}
        <Button
          variant="outline"
          disabled={exporting}
          onClick={exportAll}
          className="py-2 px-4 rounded-control text-control font-semibold disabled:opacity-50 disabled:cursor-not-allowed"
        >
          {exporting ? "Exporting..." : "Export Logs"}
        </Button>
      </SettingRow>
    </div>
  );
}
