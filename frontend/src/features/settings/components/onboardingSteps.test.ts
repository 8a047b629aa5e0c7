import { describe, expect, it } from "vitest";
import { canImport, counted, wordingFor, type ImportReadiness } from "./onboardingSteps";

describe("the onboarding wizard's decisions", () => {
  it("gives the consultant wording only to a consultant", () => {
    expect(wordingFor("consultant").firmLabel).toBe("Firm Name");
    expect(wordingFor("internal").firmLabel).toBe("Organization Name");
    expect(wordingFor(null).missingClientWord).toBe("client/environment");
  });

  it.each([
    [0, "0 hosts"],
    [1, "1 host"],
    [2, "2 hosts"],
  ])("counts %i as %j", (count, text) => {
    expect(counted(count, "host")).toBe(text);
  });

  const ready: ImportReadiness = {
    clientId: "c1",
    engagementName: "Q1",
    filePath: "/scans/a.nessus",
    parsed: true,
    imported: false,
    busy: false,
  };

  it.each<[string, Partial<ImportReadiness>, boolean]>([
    ["everything in place", {}, true],
    ["no client", { clientId: null }, false],
    ["a blank engagement name", { engagementName: "  " }, false],
    ["no file", { filePath: null }, false],
    ["a file that did not parse", { parsed: false }, false],
    ["an import already done", { imported: true }, false],
    ["a call running", { busy: true }, false],
  ])("import with %s: %s", (_case, change, allowed) => {
    expect(canImport({ ...ready, ...change })).toBe(allowed);
  });
});
