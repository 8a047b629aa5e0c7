import { describe, expect, it } from "vitest";
import { passwordStrength } from "./passwordStrength";

describe("passwordStrength", () => {
  it.each([
    ["", 0, "weak"],
    ["abcdefgh", 1, "weak"],
    ["Abcdefg1!x", 4, "fair"],
    ["Abcdefg1!xyz", 5, "strong"],
    ["Abcdefg1!xyzabcd", 6, "strong"],
    ["abc", 0, "weak"],
    ["pass word", 2, "weak"],
    ["éééééééé", 2, "weak"],
    ["ABCDEFGH12", 2, "weak"],
  ])("%j scores %i (%s)", (password, score, level) => {
    expect(passwordStrength(password)).toEqual({ score, level });
  });
});
