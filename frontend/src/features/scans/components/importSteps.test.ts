import { describe, expect, it } from "vitest";
import type { ParsedNessusScan } from "../../../lib/records";
import {
  hostLabel,
  importReducer,
  initialImport,
  scanNameArgument,
  severityCounts,
  type ImportEvent,
  type ImportState,
} from "./importSteps";
import { nameToSave } from "./scanRename";

const finding = (severity: number) =>
  ({ plugin_id: String(severity), severity }) as ParsedNessusScan["findings"][number];
const parsed = { scan_name: "Weekly", hosts: [], findings: [finding(0)] } as ParsedNessusScan;
const preview: ImportState = {
  step: "preview",
  path: "/scans/a.nessus",
  parsed,
  scanName: "Renamed",
  error: null,
};

describe("the import dialog's steps", () => {
  const cases: { name: string; from: ImportState; event: ImportEvent; to: Partial<ImportState> }[] =
    [
      {
        name: "a chosen file is parsed",
        from: initialImport,
        event: { type: "chosen", path: "/a.nessus" },
        to: { step: "parsing", path: "/a.nessus" },
      },
      {
        name: "a parsed file is previewed under its own name",
        from: { ...initialImport, step: "parsing", path: "/a.nessus" },
        event: { type: "parsed", parsed },
        to: { step: "preview", parsed, scanName: "Weekly" },
      },
      {
        name: "a refused file leaves nothing to import",
        from: { ...preview, step: "parsing" },
        event: { type: "parseFailed", error: "No Report element found" },
        to: {
          step: "select",
          path: null,
          parsed: null,
          error: "Failed to parse file: No Report element found",
        },
      },
      {
        name: "browsing again clears the error",
        from: { ...initialImport, error: "Failed to parse file: x" },
        event: { type: "browse" },
        to: { step: "select", error: null },
      },
      {
        name: "choosing another file keeps the error until the next browse",
        from: { ...preview, error: "Import failed: x" },
        event: { type: "chooseAgain" },
        to: { step: "select", error: "Import failed: x" },
      },
      {
        name: "a failed import returns to the preview with its values",
        from: { ...preview, step: "importing" },
        event: { type: "importFailed", error: "disk full" },
        to: {
          step: "preview",
          scanName: "Renamed",
          path: "/scans/a.nessus",
          error: "Import failed: disk full",
        },
      },
      {
        name: "import starts only from the preview",
        from: initialImport,
        event: { type: "import" },
        to: { step: "select" },
      },
    ];
  it.each(cases)("$name", ({ from, event, to }) => {
    expect(importReducer(from, event)).toEqual({ ...from, ...to });
  });

  it("sends an emptied name as null and any other name as typed", () => {
    expect(scanNameArgument("")).toBeNull();
    expect(scanNameArgument("  Q3 ")).toBe("  Q3 ");
  });

  it("counts severities Critical first and leaves out the absent ones", () => {
    const mixed = { ...parsed, findings: [0, 4, 2, 4, 0, 0].map(finding) };
    expect(severityCounts(mixed)).toEqual([
      { severity: 4, count: 2 },
      { severity: 2, count: 1 },
      { severity: 0, count: 3 },
    ]);
    expect(severityCounts(parsed)).toEqual([{ severity: 0, count: 1 }]);
  });

  it("lists a host by its address, else its name", () => {
    const host = { ip_address: null, hostname: null, fqdn: null, operating_system: null };
    const h = (fields: object) => ({ ...host, mac_address: null, netbios_name: null, ...fields });
    expect(hostLabel(h({ ip_address: "10.0.0.1", hostname: "web" }))).toBe("10.0.0.1");
    expect(hostLabel(h({ hostname: "web" }))).toBe("web");
  });
});

describe("committing a rename", () => {
  const cases = [
    { typed: "Weekly", current: "Weekly", saved: null },
    { typed: "   ", current: "Weekly", saved: null },
    { typed: "", current: "Weekly", saved: null },
    { typed: "  Weekly  ", current: "Weekly", saved: null },
    { typed: "  Monthly ", current: "Weekly", saved: "Monthly" },
    { typed: "weekly", current: "Weekly", saved: "weekly" },
  ];
  it.each(cases)("$typed over $current saves $saved", ({ typed, current, saved }) => {
    expect(nameToSave(typed, current)).toBe(saved);
  });
});
