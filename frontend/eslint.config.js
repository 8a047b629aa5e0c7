import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";
import importBoundaries from "./eslint-rules/import-boundaries.mjs";

const nodeModules = { group: ["node:*"], message: "The page runs in the web view, not in Node." };
const commandCalls = [
  {
    group: ["**/lib/commands"],
    importNames: ["invoke", "invokeJson"],
    message: "Call commands from the area's api/ module.",
  },
  { group: ["**/lib/invoke"], message: "Call commands from the area's api/ module." },
];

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
    // The print's own script: a plain script run in the print's page, which the program embeds.
    files: ["print/**/*.js"],
    languageOptions: { globals: globals.browser, sourceType: "script" },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { local: { rules: { "import-boundaries": importBoundaries } } },
    rules: { "local/import-boundaries": "error" },
  },
  {
    // The page runs in the web view: Node's modules are for tests only. Commands are called only
    // from lib/ and the areas' api/ modules.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [nodeModules, ...commandCalls] }],
    },
  },
  {
    // A screen is split into its panels and steps before one function grows past this.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}", "src/testing/**"],
    rules: { "max-lines-per-function": ["error", { max: 200 }] },
  },
  {
    files: ["src/lib/**/*.ts", "src/features/*/api/**/*.{ts,tsx}", "src/testing/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [nodeModules] }] },
  },
  {
    // Fields, buttons and icons are drawn by the primitives of components/ alone (TextField and
    // Input, Button and IconButton, Icon), so that each looks and behaves one way everywhere.
    files: ["src/**/*.tsx"],
    ignores: ["src/components/**", "src/**/*.test.tsx"],
    rules: {
      "no-restricted-syntax": [
        "error",
        {
          selector: "JSXOpeningElement[name.name='input']",
          message: "Draw a field with TextField, or Input from components/TextField.",
        },
        {
          selector: "JSXOpeningElement[name.name='button']",
          message: "Draw a button with Button or IconButton from components/.",
        },
        {
          selector: "JSXOpeningElement[name.name='svg']",
          message: "Draw an icon with Icon from components/Icon (add its shape there).",
        },
      ],
    },
  },
  {
    files: ["*.{js,mjs,ts}", "scripts/**/*.mjs", "eslint-rules/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
);
