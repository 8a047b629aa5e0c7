/// <reference types="node" />
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { cx, themeScales } from "./classNames";

describe("cx", () => {
  it.each<[Parameters<typeof cx>, string]>([
    // The caller's class after the component's replaces it, whatever the stylesheet's order.
    [
      ["bg-transparent border border-line-strong text-fg", "border-fg-muted"],
      "bg-transparent border text-fg border-fg-muted",
    ],
    [["border border-line-strong", "border-line"], "border border-line"],
    [["bg-accent text-fg", "bg-danger/12"], "text-fg bg-danger/12"],
    // A theme size and a theme colour set different properties; so do a width and a colour.
    [["text-item text-fg", "text-fg-secondary"], "text-item text-fg-secondary"],
    [["text-body", "text-control"], "text-control"],
    [["rounded-control", "rounded-card"], "rounded-card"],
    [["shadow-menu", "shadow-panel"], "shadow-panel"],
    // A size leaves a line height in force: the theme's sizes set none.
    [["leading-none", "text-step"], "leading-none text-step"],
    // Variants and classes of the page's own stylesheet are kept as they are.
    [["disabled:bg-line hover:text-fg", "bg-surface"], "disabled:bg-line hover:text-fg bg-surface"],
    [["finding-card", false, null, undefined, "", "px-3", "px-4"], "finding-card px-4"],
  ])("%j gives %j", (parts, joined) => {
    expect(cx(...parts)).toBe(joined);
  });

  it("knows every size, corner and shadow of the theme", () => {
    const here = dirname(fileURLToPath(import.meta.url));
    const tokens = readFileSync(join(here, "../styles/tokens.css"), "utf8");
    const names = (prefix: string) =>
      [...tokens.matchAll(new RegExp(`--${prefix}-([a-z0-9-]+):`, "g"))].map((m) => m[1]);
    expect(themeScales.text).toEqual(names("text"));
    expect(themeScales.radius).toEqual(names("radius"));
    expect(themeScales.shadow).toEqual(names("shadow"));
  });
});
