// Holds the front end to its palette: a colour literal (hex, rgb(), hsl(), oklch() and the other
// colour functions, or a CSS colour name used as a value) may appear only in the token file, and
// there only once. Comments do not count. Class names in the code keep to the tokens as well: no
// arbitrary text size (text-[13px]; the type scale has a step for each size) and no palette hue
// (text-red-400; the tones danger, warning, success, ... name what a colour means). public/splash.html is a page of its own and keeps its
// own colours; this checker and its test name colours on purpose. The notification e-mail is read by
// mail programs without the page's stylesheet, so it carries its own inline colours.
//
//   node scripts/check-colours.mjs        exits 1 and names each place when a rule is broken

import { readdirSync, readFileSync } from "node:fs";
import { extname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export const tokenFile = "src/styles/tokens.css";
const exempt = new Set([
  "public/splash.html",
  // The firm's default report colour: data the reports print, not a colour of the page.
  "src/lib/firmBranding.ts",
  "scripts/check-colours.mjs",
  "scripts/check-colours.test.mjs",
  "src/features/email/components/triageEmail.ts",
]);
const exemptFolders = ["src/features/reports/documents/"];
const scanned = new Set([".ts", ".tsx", ".js", ".mjs", ".css", ".html"]);

// CSS colour names; transparent and currentColor are not palette colours.
const colourNames = new Set(
  (
    "aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet " +
    "brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan " +
    "darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta " +
    "darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen darkslateblue " +
    "darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey " +
    "dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray " +
    "green greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush " +
    "lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow lightgray " +
    "lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray " +
    "lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon " +
    "mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue " +
    "mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin " +
    "navajowhite navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen " +
    "paleturquoise palevioletred papayawhip peachpuff peru pink plum powderblue purple " +
    "rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna " +
    "silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal thistle " +
    "tomato turquoise violet wheat white whitesmoke yellow yellowgreen"
  ).split(" "),
);

const hex = /(?<![&\w-])#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{3,4})(?![\w-])/g;
const colourFunction = /\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\([^()]*\)/gi;

// The text of a file with its comments blanked out (line breaks kept, so that line numbers stay
// right) and its string literals marked, so that colour names are looked for only where a value
// can stand.
function split(text, kind) {
  const code = [];
  const strings = [];
  let i = 0;
  const blank = (from, to) => text.slice(from, to).replace(/[^\n]/g, " ");
  while (i < text.length) {
    const rest = text.slice(i, i + 4);
    if (kind !== "html" && rest.startsWith("/*")) {
      const end = text.indexOf("*/", i + 2);
      const stop = end < 0 ? text.length : end + 2;
      code.push(blank(i, stop));
      i = stop;
    } else if (kind === "script" && rest.startsWith("//") && text[i - 1] !== ":") {
      const end = text.indexOf("\n", i);
      const stop = end < 0 ? text.length : end;
      code.push(blank(i, stop));
      i = stop;
    } else if (kind === "html" && rest === "<!--") {
      const end = text.indexOf("-->", i + 4);
      const stop = end < 0 ? text.length : end + 3;
      code.push(blank(i, stop));
      i = stop;
    } else if (kind !== "html" && (text[i] === '"' || text[i] === "'" || text[i] === "`")) {
      const quote = text[i];
      let j = i + 1;
      while (j < text.length && text[j] !== quote && !(quote !== "`" && text[j] === "\n"))
        j += text[j] === "\\" ? 2 : 1;
      strings.push({ start: i + 1, value: text.slice(i + 1, j) });
      code.push(text.slice(i, j + 1));
      i = j + 1;
    } else {
      code.push(text[i]);
      i += 1;
    }
  }
  return { code: code.join(""), strings };
}

function lineOf(text, index) {
  return text.slice(0, index).split("\n").length;
}

// Every colour literal of one file: { literal, line }.
export function colourLiterals(text, path) {
  const extension = extname(path);
  const kind = extension === ".css" ? "css" : extension === ".html" ? "html" : "script";
  const { code, strings } = split(text, kind);
  const found = [];
  for (const pattern of [hex, colourFunction])
    for (const match of code.matchAll(pattern))
      found.push({ literal: match[0], line: lineOf(text, match.index) });

  // A name counts where it stands as a word of a value ("1px solid red"), not inside a longer
  // name (text-red-300, --color-red-500) or in a sentence.
  const nameAt = (value, offset) => {
    if (!/^[a-z0-9#.,%()\s/-]*$/.test(value)) return;
    for (const match of value.matchAll(/(?<![\w-])[a-z]+(?![\w-])/g))
      if (colourNames.has(match[0]))
        found.push({ literal: match[0], line: lineOf(text, offset + match.index) });
  };
  if (kind === "css") {
    // The values of declarations: what follows a colon up to the end of the declaration.
    for (const match of code.matchAll(/:([^;{}]*)/g)) nameAt(match[1], match.index + 1);
  } else {
    for (const { start, value } of strings) nameAt(value, start);
  }
  return found.sort((a, b) => a.line - b.line);
}

function normalised(literal) {
  return literal.toLowerCase().replace(/\s+/g, "");
}

// The places that break the rule, as "path:line: text" lines. `files` maps paths (relative to
// frontend/) to their text.
export function colourProblems(files) {
  const problems = [];
  const inTokens = new Map();
  for (const [path, text] of Object.entries(files)) {
    if (exempt.has(path) || exemptFolders.some((folder) => path.startsWith(folder))) continue;
    for (const { literal, line } of colourLiterals(text, path)) {
      if (path !== tokenFile) {
        problems.push(`${path}:${line}: colour literal ${literal} outside ${tokenFile}`);
        continue;
      }
      const key = normalised(literal);
      const first = inTokens.get(key);
      if (first === undefined) inTokens.set(key, line);
      else problems.push(`${path}:${line}: ${literal} is already defined on line ${first}`);
    }
  }
  return problems;
}

const hueNames =
  "red orange amber yellow lime green emerald teal cyan sky blue indigo violet purple fuchsia pink " +
  "rose slate gray zinc neutral stone";
const colourUtilities =
  "bg|text|border(?:-[lrtbxy])?|ring|outline|fill|stroke|decoration|accent|divide|from|via|to|" +
  "shadow|caret|placeholder";
const arbitrarySize = /(?<![\w-])(?:[a-z-]+:)*text-\[[\d.]+px\]/g;
const hueClass = new RegExp(
  `(?<![\\w-])(?:[a-z-]+:)*(?:${colourUtilities})-(?:${hueNames.replaceAll(" ", "|")})-\\d{2,3}` +
    `(?:/\\d+)?(?![\\w-])`,
  "g",
);
const scripts = new Set([".ts", ".tsx", ".js", ".mjs"]);

// The class names in the strings of the code that leave the type scale or the tones, as
// "path:line: text" lines.
export function classProblems(files) {
  const problems = [];
  for (const [path, text] of Object.entries(files)) {
    if (!path.startsWith("src/") || !scripts.has(extname(path))) continue;
    if (exempt.has(path) || exemptFolders.some((folder) => path.startsWith(folder))) continue;
    const found = [];
    for (const { start, value } of split(text, "script").strings) {
      for (const match of value.matchAll(arbitrarySize))
        found.push({
          line: lineOf(text, start + match.index),
          text: `arbitrary text size ${match[0]}; use a step of the type scale in ${tokenFile}`,
        });
      for (const match of value.matchAll(hueClass))
        found.push({
          line: lineOf(text, start + match.index),
          text: `palette hue ${match[0]}; use a tone of ${tokenFile} (danger, warning, success, ...)`,
        });
    }
    found.sort((a, b) => a.line - b.line);
    for (const { line, text: problem } of found) problems.push(`${path}:${line}: ${problem}`);
  }
  return problems;
}

function sourceFiles(root) {
  const files = {};
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.name === "node_modules" || entry.name === "dist" || entry.name.startsWith("."))
        continue;
      const full = join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (scanned.has(extname(entry.name)))
        files[relative(root, full).split("\\").join("/")] = readFileSync(full, "utf8");
    }
  };
  walk(root);
  return files;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const root = fileURLToPath(new URL("..", import.meta.url));
  const files = sourceFiles(root);
  const colours = colourProblems(files);
  const classes = classProblems(files);
  for (const problem of [...colours, ...classes]) console.error(problem);
  if (colours.length > 0)
    console.error(`${colours.length} colour literal(s) outside the palette; see ${tokenFile}`);
  if (classes.length > 0)
    console.error(`${classes.length} class name(s) outside the tokens; see ${tokenFile}`);
  if (colours.length + classes.length > 0) process.exit(1);
}
