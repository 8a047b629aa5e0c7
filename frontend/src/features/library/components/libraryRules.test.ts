import { describe, expect, it } from "vitest";
import { editorFields, fieldsToSave, libraryLayout } from "./libraryRules";

describe("library rules", () => {
  it.each([
    [null, undefined, "card"],
    [null, "list", "list"],
    [null, "grid", "card"],
    ["card", "list", "card"],
    ["list", undefined, "list"],
  ] as const)("chosen %s, stored %s shows %s", (chosen, stored, shown) => {
    expect(libraryLayout(chosen, stored)).toBe(shown);
  });

  it("saves the title trimmed, the other texts as typed and empty ones as null", () => {
    const fields = {
      ...editorFields(null),
      title: "  SQL injection ",
      category: " Web ",
      description: "",
      references: "CVE-1\nCVE-2",
      triagePriority: "high",
    };
    expect(fieldsToSave(fields)).toEqual({
      title: "SQL injection",
      severity: 2,
      category: " Web ",
      description: null,
      recommendation: null,
      refs: "CVE-1\nCVE-2",
      triagePriority: "high",
    });
  });

  it.each(["", "   ", "\t\n"])("refuses a title of blanks only: %j", (title) => {
    expect(fieldsToSave({ ...editorFields(null), title })).toBeNull();
  });
});
