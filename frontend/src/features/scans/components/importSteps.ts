import type { ParsedNessusScan } from "../../../lib/records";

// The import dialog as a state machine: select → parsing → preview (or back to select with the
// parse error) → importing → closed (or back to preview with the import error).

export type ImportStep = "select" | "parsing" | "preview" | "importing";

export interface ImportState {
  step: ImportStep;
  path: string | null;
  parsed: ParsedNessusScan | null;
  scanName: string;
  error: string | null;
}

export const initialImport: ImportState = {
  step: "select",
  path: null,
  parsed: null,
  scanName: "",
  error: null,
};

export type ImportEvent =
  | { type: "browse" }
  | { type: "chosen"; path: string }
  | { type: "parsed"; parsed: ParsedNessusScan }
  | { type: "parseFailed"; error: string }
  | { type: "rename"; scanName: string }
  | { type: "chooseAgain" }
  | { type: "import" }
  | { type: "importFailed"; error: string }
  | { type: "dismissError" };

export function importReducer(state: ImportState, event: ImportEvent): ImportState {
  switch (event.type) {
    case "browse":
      return { ...state, error: null };
    case "chosen":
      return { ...state, step: "parsing", path: event.path };
    case "parsed":
      return { ...state, step: "preview", parsed: event.parsed, scanName: event.parsed.scan_name };
    case "parseFailed":
      // Nothing of a refused file is kept, so nothing of it can be imported.
      return {
        ...state,
        step: "select",
        path: null,
        parsed: null,
        error: `Failed to parse file: ${event.error}`,
      };
    case "rename":
      return { ...state, scanName: event.scanName };
    case "chooseAgain":
      return { ...state, step: "select" };
    case "import":
      return state.step === "preview" ? { ...state, step: "importing" } : state;
    case "importFailed":
      return { ...state, step: "preview", error: `Import failed: ${event.error}` };
    case "dismissError":
      return { ...state, error: null };
  }
}

// The name sent with the import: as typed, or null for an empty field (the back end then takes the
// report's own name).
export function scanNameArgument(scanName: string): string | null {
  return scanName === "" ? null : scanName;
}

// How many findings of each severity, Critical first; severities without findings are left out.
export function severityCounts(parsed: ParsedNessusScan): { severity: number; count: number }[] {
  return [4, 3, 2, 1, 0]
    .map((severity) => ({
      severity,
      count: parsed.findings.filter((finding) => finding.severity === severity).length,
    }))
    .filter(({ count }) => count > 0);
}

// A host is listed by its address, else its name.
export function hostLabel(host: ParsedNessusScan["hosts"][number]): string {
  return host.ip_address || host.hostname || "";
}
