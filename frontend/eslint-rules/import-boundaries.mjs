// Which folder of src/ may import which. The folders are layers, lowest first:
//   lib          the command layer, records, shell operations; imports nothing of the page but lib
//   stores       the zustand store; may use lib
//   components   shared widgets; may use lib and stores
//   features/<area>  an area's api/, pages/ and components/; may use lib, stores, components, its own
//                area, and other areas only through their api/
//   app          the frame and the screen registry; may use everything; only main.tsx imports it
//   testing      fakes and fixtures; only tests import it
// styles/ and assets/ may be imported from anywhere. Imports are resolved from the importing file,
// so a relative path cannot hide where it leads.

import { dirname, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

// The rule lives beside src/, so it finds the folders wherever ESLint is started from.
export const srcRoot = fileURLToPath(new URL("../src", import.meta.url));

const testFile = /\.test\.[cm]?[jt]sx?$/;

function place(file) {
  const inside = relative(srcRoot, file);
  if (inside.startsWith("..") || inside === "") return null;
  const [top, area, part] = inside.split(sep);
  if (top === "features") return { layer: "features", area, part };
  return { layer: top.replace(/\.[cm]?[jt]sx?$/, "") };
}

const below = {
  lib: new Set(["lib"]),
  stores: new Set(["lib", "stores"]),
  components: new Set(["lib", "stores", "components"]),
  testing: new Set(["lib", "stores", "components", "testing"]),
};

function problem(from, to, isTest) {
  if (to.layer === "styles" || to.layer === "assets") return null;
  if (to.layer === "testing")
    return isTest || from.layer === "testing" ? null : "only tests may import testing/";
  if (to.layer === "app")
    return from.layer === "app" || from.layer === "main"
      ? null
      : "only main.tsx and the frame itself may import app/";
  if (from.layer === "app" || from.layer === "main") return null;
  if (from.layer === "features") {
    if (to.layer !== "features") return null;
    if (to.area === from.area || to.part === "api") return null;
    return `features/${from.area} may use features/${to.area} only through its api/`;
  }
  const allowed = below[from.layer];
  if (!allowed || allowed.has(to.layer)) return null;
  return `${from.layer}/ must not import ${to.layer}/`;
}

export default {
  meta: {
    type: "problem",
    docs: { description: "keeps imports between the folders of src/ pointing one way" },
    schema: [],
  },
  create(context) {
    const file = context.filename;
    const from = place(file);
    if (!from) return {};
    const isTest = testFile.test(file);
    const check = (node) => {
      const source = node.source;
      if (!source || source.type !== "Literal" || typeof source.value !== "string") return;
      if (!source.value.startsWith(".")) return;
      const to = place(resolve(dirname(file), source.value));
      if (!to) return;
      const message = problem(from, to, isTest);
      if (message) context.report({ node: source, message: `${message} (${source.value})` });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};
