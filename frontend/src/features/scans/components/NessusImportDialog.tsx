import { useReducer } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { ElapsedTime } from "../../../components/ElapsedTime";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { IconButton } from "../../../components/IconButton";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { Spinner } from "../../../components/Spinner";
import { VirtualRows } from "../../../components/VirtualRows";
import { Input } from "../../../components/TextField";
import { errorText } from "../../../lib/commands";
import type { ParsedNessusScan } from "../../../lib/records";
import { chooseNessusFile, parseNessusFile, useImportNessusScan } from "../api/scans";
import {
  hostLabel,
  importReducer,
  initialImport,
  scanNameArgument,
  severityCounts,
} from "./importSteps";

// Shown from the start of the work until its result is on the screen (an import waits for the
// refreshed scan list), with the seconds it has taken so far.
function Working({ line }: { line: string }) {
  return (
    <div className="flex flex-col items-center gap-3 py-10 text-center">
      <Spinner size={40} />
      <div className="text-item font-semibold">{line}</div>
      <div className="text-body text-fg-secondary">This may take a while for larger files.</div>
      <ElapsedTime className="text-body text-fg-muted tabular-nums" />
    </div>
  );
}

function Figure({ value, label }: { value: number; label: string }) {
  return (
    <div className="flex-1 bg-page border border-line rounded-card py-3 px-4 text-center">
      <div className="text-title font-bold">{value}</div>
      <div className="text-detail text-fg-secondary">{label}</div>
    </div>
  );
}

// One line per host, cut with an ellipsis where it is longer than the box (the whole line is its
// tooltip): the list of a large scan is drawn only where it is in view, which needs rows of one height.
const hostRowHeight = 22;

function HostLine({ host }: { host: ParsedNessusScan["hosts"][number] }) {
  const fqdn = host.fqdn ? ` (${host.fqdn})` : "";
  const system = host.operating_system ? ` — ${host.operating_system}` : "";
  return (
    <div
      data-testid="discovered-host"
      title={hostLabel(host) + fqdn + system}
      className="truncate"
      style={{ height: hostRowHeight, lineHeight: `${hostRowHeight}px` }}
    >
      {hostLabel(host)}
      {fqdn && <span className="text-fg-muted">{fqdn}</span>}
      {system && <span className="text-fg-muted">{system}</span>}
    </div>
  );
}

export function NessusImportDialog({
  engagementId,
  onClose,
}: {
  engagementId: string;
  onClose: () => void;
}) {
  const [state, dispatch] = useReducer(importReducer, initialImport);
  const importScan = useImportNessusScan(engagementId);

  const browse = async () => {
    dispatch({ type: "browse" });
    let path: string | null;
    try {
      path = await chooseNessusFile();
    } catch (error) {
      dispatch({ type: "parseFailed", error: errorText(error) });
      return;
    }
    if (!path) return;
    dispatch({ type: "chosen", path });
    try {
      dispatch({ type: "parsed", parsed: await parseNessusFile(path) });
    } catch (error) {
      dispatch({ type: "parseFailed", error: errorText(error) });
    }
  };

  const runImport = async () => {
    if (!state.path) return;
    dispatch({ type: "import" });
    try {
      await importScan.mutateAsync({
        filePath: state.path,
        scanName: scanNameArgument(state.scanName),
      });
      onClose();
    } catch (error) {
      dispatch({ type: "importFailed", error: errorText(error) });
    }
  };

  const { parsed } = state;
  return (
    <DialogFrame
      onEscape={onClose}
      role="dialog"
      aria-label="Import Nessus File"
      className="w-full max-w-140 max-h-[90vh] overflow-y-auto bg-surface border-line-strong rounded-dialog text-fg p-5"
    >
      <div className="flex justify-between items-center mb-3">
        <h2 className="m-0 text-dialog font-bold">Import Nessus File</h2>
        <IconButton
          label="Close"
          title="Close"
          onClick={onClose}
          className="text-fg-secondary text-step leading-none hover:text-fg"
        >
          ×
        </IconButton>
      </div>
      {state.error && (
        <div className="mb-3">
          <ErrorBanner message={state.error} onDismiss={() => dispatch({ type: "dismissError" })} />
        </div>
      )}
      {state.step === "select" && (
        <div className="flex flex-col items-center gap-3 py-8">
          <div className="text-glyph leading-none">📁</div>
          <div className="text-item text-fg-secondary">Select a .nessus file to import</div>
          <Button
            onClick={() => void browse()}
            className="py-2 px-4 rounded-control text-control font-semibold"
          >
            Browse for .nessus File
          </Button>
        </div>
      )}
      {state.step === "parsing" && <Working line="Parsing Nessus file..." />}
      {state.step === "importing" && <Working line="Importing scan data..." />}
      {state.step === "preview" && parsed && (
        <div className="flex flex-col gap-4">
          <label className="flex flex-col gap-1.5 text-body text-fg-secondary">
            Scan Name
            <Input
              value={state.scanName}
              onChange={(event) => dispatch({ type: "rename", scanName: event.target.value })}
              className="bg-page border border-line-strong rounded-control py-2 px-3 text-control text-fg"
            />
          </label>
          <div className="flex gap-3">
            <Figure value={parsed.hosts.length} label="Hosts" />
            <Figure value={parsed.findings.length} label="Unique Findings" />
          </div>
          <div data-testid="severity-counts" className="flex flex-wrap items-center gap-3">
            {severityCounts(parsed).map(({ severity, count }) => (
              <span key={severity} className="inline-flex items-center gap-1.5">
                <SeverityBadge severity={severity} large />
                <b>{count}</b>
              </span>
            ))}
          </div>
          <div>
            <div className="text-body text-fg-secondary mb-1.5">Hosts Discovered</div>
            <div data-testid="hosts-discovered">
              <VirtualRows
                className="max-h-45 overflow-y-auto bg-page border border-line rounded-card py-2 px-3 text-body"
                items={parsed.hosts}
                rowHeight={hostRowHeight}
                render={(host, index) => <HostLine key={index} host={host} />}
              />
            </div>
          </div>
          <div className="flex justify-end gap-2">
            <Button
              variant="outline"
              onClick={onClose}
              className="py-1.75 px-3.5 rounded-control text-control"
            >
              Cancel
            </Button>
            <Button
              variant="outline"
              onClick={() => dispatch({ type: "chooseAgain" })}
              className="py-1.75 px-3.5 rounded-control text-control"
            >
              Choose Different File
            </Button>
            <Button
              submits
              onClick={() => void runImport()}
              className="py-1.75 px-3.5 rounded-control text-control font-semibold"
            >
              Import Scan
            </Button>
          </div>
        </div>
      )}
    </DialogFrame>
  );
}
