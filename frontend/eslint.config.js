import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";
import importBoundaries from "./eslint-rules/import-boundaries.mjs";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { local: { rules: { "import-boundaries": importBoundaries } } },
    rules: { "local/import-boundaries": "error" },
  },
  {
    // The page runs in the web view: Node's modules are for tests only.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [{ group: ["node:*"], message: "The page runs in the web view, not in Node." }],
        },
      ],
    },
  },
  {
    files: ["*.{js,mjs,ts}", "scripts/**/*.mjs", "eslint-rules/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
);
