// @vitest-environment node
import { describe, expect, it } from "vitest";
import { colourLiterals, colourProblems, tokenFile } from "./check-colours.mjs";

const literals = (text, path) => colourLiterals(text, path).map((found) => found.literal);

describe("colour literals", () => {
  it.each([
    ["a hex colour in a style", 'const s = { color: "#1F7A8A" };', "a.tsx", ["#1F7A8A"]],
    ["a short hex colour", "box.style.color = '#fff';", "a.ts", ["#fff"]],
    ["an arbitrary Tailwind colour", '<div className="bg-[#253640] p-2" />', "a.tsx", ["#253640"]],
    [
      "colour functions",
      "a { color: rgba(0,0,0,0.5); b: oklch(0.7 0.1 200); }",
      "a.css",
      ["rgba(0,0,0,0.5)", "oklch(0.7 0.1 200)"],
    ],
    ["a colour name in a value", 'const border = "1px solid red";', "a.ts", ["red"]],
    ["a colour name in a declaration", "body { color: white; }", "a.css", ["white"]],
    ["nothing in comments", "// was #1F7A8A\n/* rgba(1,2,3,0.5) */ const a = 1;", "a.ts", []],
    ["nothing in a CSS comment", "/* black at 75 % */ a { color: var(--x); }", "a.css", []],
    [
      "no token names or utilities",
      'const c = ["text-red-300", "var(--color-red-500)", "bg-shadow/75"];',
      "a.ts",
      [],
    ],
    [
      "no sentences, ids or entities",
      'const t = "The key turns green."; const u = "#root"; const e = "&#123;";',
      "a.tsx",
      [],
    ],
    ["no keywords", "a { background: transparent; color: currentColor; }", "a.css", []],
  ])("finds %s", (_case, text, path, expected) => {
    expect(literals(text, path)).toEqual(expected);
  });

  it("gives the line of each", () => {
    expect(colourLiterals('const a = 1;\n\nconst b = "#abc";\n', "a.ts")).toEqual([
      { literal: "#abc", line: 3 },
    ]);
  });
});

describe("the palette rule", () => {
  const tokens = "@theme static {\n  --color-page: #1e2a32;\n  --color-fg: #ede8e0;\n}\n";

  it("allows each colour once in the token file and nowhere else", () => {
    expect(
      colourProblems({
        [tokenFile]: tokens,
        "src/a.tsx": 'export const a = "var(--color-page)";',
        "public/splash.html": "<style>body { background: #0a1628; color: #fff; }</style>",
        "src/features/reports/documents/reportFrame.ts": 'const fill = "#fef2f2";',
      }),
    ).toEqual([]);
  });

  it("names a colour outside the token file and a colour the token file repeats", () => {
    expect(
      colourProblems({
        [tokenFile]: tokens + "@theme { --color-base: #1E2A32; }\n",
        "src/components/Box.tsx": 'const s = { background: "#1e2a32" };',
        "src/features/reports/Page.tsx": 'const s = { color: "#fef2f2" };',
      }),
    ).toEqual([
      `${tokenFile}:5: #1E2A32 is already defined on line 2`,
      `src/components/Box.tsx:1: colour literal #1e2a32 outside ${tokenFile}`,
      `src/features/reports/Page.tsx:1: colour literal #fef2f2 outside ${tokenFile}`,
    ]);
  });
});
