/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

// The production build is embedded into the desktop program (see scripts/embed-assets.mjs); the
// development server is only for working on screens in a browser.
export default defineConfig({
  plugins: [tailwindcss()],
  clearScreen: false,
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    // The shell's web view is WebKitGTK; one module bundle (and the worker that composes reports),
    // no inlined images.
    target: "safari16",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    // The run's own home, data folder and temporary folder, entered before the workers start.
    globalSetup: ["../tests/support/ownFolders.mjs"],
    setupFiles: ["./src/testing/setup.ts"],
    restoreMocks: true,
    // No test waits on time itself: the limits only end one that hangs. On a machine busy with other
    // work a test of many renders takes several times its usual seconds, and must still pass.
    testTimeout: 30_000,
  },
});
