import { describe, expect, it } from "vitest";
import type { Client } from "../../../lib/records";
import { orNull } from "../api/clients";
import { countLine, effectiveLayout, fieldsOf, isBlank } from "./clientRules";

describe("the clients list's rules", () => {
  it.each([
    [null, undefined, "card"],
    [null, "", "card"],
    [null, "grid", "card"],
    [null, "List", "card"],
    [null, "list", "list"],
    ["card", "list", "card"],
    ["list", undefined, "list"],
  ] as const)("chosen %j over stored %j gives %s", (chosen, stored, layout) => {
    expect(effectiveLayout(chosen, stored)).toBe(layout);
  });

  it.each([
    [0, "No clients yet"],
    [1, "1 client"],
    [2, "2 clients"],
  ])("counts %i as %j", (count, line) => {
    expect(countLine(count, "client")).toBe(line);
  });

  it.each([
    ["", true],
    ["   ", true],
    ["\t\n", true],
    [" Acme", false],
  ])("%j is blank: %s", (name, blank) => {
    expect(isBlank(name)).toBe(blank);
  });

  it("sends an emptied field as null and anything typed as it is", () => {
    expect(orNull("")).toBeNull();
    expect(orNull(" ")).toBe(" ");
    const client = { name: "Acme", shortName: null, notes: "" } as Client;
    expect(fieldsOf(client)).toMatchObject({ name: "Acme", shortName: "", notes: "" });
  });
});
