// @vitest-environment node
import { describe, expect, it } from "vitest";
import { classProblems, colourLiterals, colourProblems, tokenFile } from "./check-colours.mjs";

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

describe("the class name rule", () => {
  it("names arbitrary text sizes and palette hues, with their variants and strengths", () => {
    expect(
      classProblems({
        "src/a.tsx": [
          'const a = "py-2 text-[13px] font-bold";',
          "const b = cx(open && `hover:text-red-400 ${x}`, 'bg-green-500/12 border-l-amber-400');",
        ].join("\n"),
      }),
    ).toEqual([
      `src/a.tsx:1: arbitrary text size text-[13px]; use a step of the type scale in ${tokenFile}`,
      `src/a.tsx:2: palette hue hover:text-red-400; use a tone of ${tokenFile} (danger, warning, success, ...)`,
      `src/a.tsx:2: palette hue bg-green-500/12; use a tone of ${tokenFile} (danger, warning, success, ...)`,
      `src/a.tsx:2: palette hue border-l-amber-400; use a tone of ${tokenFile} (danger, warning, success, ...)`,
    ]);
  });

  it("leaves the scale, the tones, variables and other arbitrary values alone", () => {
    expect(
      classProblems({
        "src/a.tsx": [
          'const a = "text-body text-danger-fg bg-danger/12 border-success-line bg-neutral/12";',
          'const b = { color: "var(--color-red-500)", name: token("red-200") };',
          'const c = "tracking-[0.08em] max-w-[92vw] rounded-[50%] text-[var(--x)]";',
          "// was text-[13px] text-red-400",
        ].join("\n"),
      }),
    ).toEqual([]);
  });

  it("holds only the page's code to it", () => {
    const offending = 'const a = "text-[13px] text-red-400";';
    expect(
      classProblems({
        "src/features/reports/documents/reportFrame.ts": offending,
        "src/features/email/components/triageEmail.ts": offending,
        "src/styles/tokens.css": ".x { color: red; } /* text-red-400 */",
        "scripts/tool.mjs": offending,
      }),
    ).toEqual([]);
  });
});
