// What the page's stylesheet does with an element's classes, read in the real window.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const tokens = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), "../../frontend/src/styles/tokens.css"),
  "utf8",
);
// The palette's colour names (text-fg, border-line-strong, bg-danger/12, ...).
const palette = [...tokens.matchAll(/--color-([a-z0-9-]+):/g)].map((m) => m[1]);

// The computed border, text and background colours of the element `selector` finds.
export async function coloursOf(browser, selector) {
  const element = await browser.$(selector);
  await element.waitForExist();
  return browser.execute((node) => {
    const style = getComputedStyle(node);
    return {
      border: style.borderTopColor,
      text: style.color,
      background: style.backgroundColor,
    };
  }, element);
}

// Every element of the screen whose class list names two palette colours for the same property
// (two border colours, two text colours, two grounds) under the same variant: which one shows then
// depends on the order of the stylesheet, not on which class the caller gave.
export function colourClashes(browser) {
  return browser.execute((names) => {
    const colour = new RegExp(`^((?:[a-z-]+:)*)(bg|text|border)-(${names.join("|")})(?:/\\d+)?$`);
    const clashes = [];
    for (const element of document.querySelectorAll("[class]")) {
      const seen = new Map();
      for (const name of element.classList) {
        const match = colour.exec(name);
        if (!match) continue;
        const key = match[1] + match[2];
        if (seen.has(key)) clashes.push(`${element.tagName} "${seen.get(key)}" "${name}"`);
        else seen.set(key, name);
      }
    }
    return clashes;
  }, palette);
}
