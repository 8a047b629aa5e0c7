/// <reference types="node" />
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import * as statusStyles from "../components/statusStyles";
import { strengthColors } from "../features/vault/components/passwordStrength";

// A colour name that the palette does not have gives no style at all, silently: these tests name
// every use of one.

// (Read from disk: the test runner hands CSS modules over empty.)
const here = dirname(fileURLToPath(import.meta.url));
const src = join(here, "..");
const tokens = readFileSync(join(here, "tokens.css"), "utf8");
const defined = new Set([...tokens.matchAll(/--color-([a-z0-9-]+):/g)].map((m) => m[1]));
// text-body is a step of the type scale, not a colour.
const sizes = new Set([...tokens.matchAll(/--text-([a-z0-9-]+):/g)].map((m) => m[1]));

const sources = Object.fromEntries(
  readdirSync(src, { recursive: true, encoding: "utf8" })
    .filter((path) => /\.(tsx?|css)$/.test(path) && !/\.test\.tsx?$/.test(path))
    .map((path) => [path, readFileSync(join(src, path), "utf8")]),
);

const variablesIn = (text: string) =>
  [...text.matchAll(/var\(--color-([a-z0-9-]+)\)/g)].map((m) => m[1]);

// Utilities that take a palette colour, and the words after them that are not colours.
const colourUtility =
  /(?<![\w-])(?:[a-z-]+:)*(bg|text|border(?:-[lrtbxy])?|accent|fill|stroke|ring|outline|divide|decoration|placeholder|caret)-([a-z][a-z0-9-]*)(?:\/\d+)?(?=[\s"'`]|$)/g;
const notColours = new Set([
  "transparent",
  "inherit",
  "current",
  "none",
  "center",
  "left",
  "right",
  "ellipsis",
  "dashed",
  "solid",
]);
// border-b, border-l-3: a side and a width, not a colour.
const borderSide = /^[lrtbxy](-\d+)?$/;

describe("the palette tokens", () => {
  it("are defined for every variable the code names", () => {
    const unknown = Object.entries(sources).flatMap(([path, text]) =>
      variablesIn(text)
        .filter((name) => !defined.has(name))
        .map((name) => `${path}: --color-${name}`),
    );
    expect(unknown).toEqual([]);
  });

  it("are defined for every colour utility in the class names", () => {
    const unknown = Object.entries(sources).flatMap(([path, text]) =>
      [...text.matchAll(colourUtility)]
        .filter(
          ([, utility, name]) =>
            !notColours.has(name) &&
            !borderSide.test(name) &&
            !defined.has(name) &&
            !(utility === "text" && sizes.has(name)),
        )
        .map(([utility]) => `${path}: ${utility}`),
    );
    expect(unknown).toEqual([]);
  });

  it("are defined for the colours of the status and strength tables", () => {
    const values = JSON.stringify([statusStyles, strengthColors]);
    const names = variablesIn(values);
    expect(names.length).toBeGreaterThan(30);
    expect(names.filter((name) => !defined.has(name))).toEqual([]);
  });
});
