import { describe, expect, it } from "vitest";
import { menuFocusTarget } from "./menuKeys";

describe("menuFocusTarget", () => {
  it.each([
    ["ArrowDown", 0, 3, 1],
    ["ArrowDown", 2, 3, 0],
    ["ArrowDown", -1, 3, 0],
    ["ArrowUp", 1, 3, 0],
    ["ArrowUp", 0, 3, 2],
    ["ArrowUp", -1, 3, 2],
    ["Home", 2, 3, 0],
    ["End", 0, 3, 2],
    ["ArrowDown", 0, 1, 0],
    ["ArrowDown", -1, 0, undefined],
    ["Tab", 0, 3, undefined],
    ["Enter", 1, 3, undefined],
  ])("%s from %i of %i entries goes to %s", (key, current, count, target) => {
    expect(menuFocusTarget(key, current, count)).toBe(target);
  });
});
