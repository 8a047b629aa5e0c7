import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { commandArgumentKeys, invoke, parseCommandJson } from "./commands";
import { frontendLog } from "./log";

// The back end's command table rows and argument structs, read as text.
const tableSources = import.meta.glob<string>("../../../src/bridge/commands_*.cpp", {
  query: "?raw",
  import: "default",
  eager: true,
});
const argumentSources = import.meta.glob<string>("../../../src/commands/**/*.hpp", {
  query: "?raw",
  import: "default",
  eager: true,
});

const joined = (files: Record<string, string>) => Object.values(files).join("\n");

describe("the page's command map", () => {
  const table = new Set(
    [...joined(tableSources).matchAll(/command<[^>]*>\("([a-z_]+)"\)/g)].map((m) => m[1]),
  );
  const argumentKeys = new Set(
    [...joined(argumentSources).matchAll(/arg\("([A-Za-z0-9]+)"/g)].map((m) => m[1]),
  );

  it("names only commands of the back end's table", () => {
    expect(table.size).toBeGreaterThan(0);
    const unknown = Object.keys(commandArgumentKeys).filter((name) => !table.has(name));
    expect(unknown).toEqual([]);
  });

  it("sends only argument keys that the back end decodes", () => {
    const unknown = Object.entries(commandArgumentKeys).flatMap(([name, keys]) =>
      keys.filter((key) => !argumentKeys.has(key)).map((key) => `${name}.${key}`),
    );
    expect(unknown).toEqual([]);
  });
});

describe("invoke", () => {
  it("resolves with the answer as it came and rejects with the back end's text", async () => {
    installFakeBridge({
      check_bootstrap_exists: () => true,
      create_bootstrap: () => "ORVA-AAAA-BBBB-CCCC-DDDD-EEEE",
      unlock_with_password: () => {
        throw "Decryption failed — wrong password or corrupted data: aead::Error";
      },
    });
    await expect(invoke("check_bootstrap_exists")).resolves.toBe(true);
    await expect(invoke("create_bootstrap", { masterPassword: "x" })).resolves.toBe(
      "ORVA-AAAA-BBBB-CCCC-DDDD-EEEE",
    );
    await expect(invoke("unlock_with_password", { masterPassword: "x" })).rejects.toBe(
      "Decryption failed — wrong password or corrupted data: aead::Error",
    );
  });

  it("sends an empty object for a command without arguments", async () => {
    const bridge = installFakeBridge({ get_settings: () => "{}" });
    await invoke("get_settings");
    expect(bridge.calls).toEqual([{ command: "get_settings", args: {} }]);
  });
});

describe("parseCommandJson", () => {
  it("parses JSON text", () => {
    expect(parseCommandJson('[{"id":"a"}]', "client list")).toEqual([{ id: "a" }]);
  });

  it.each(["", "not json", "{"])("names what failed to load for %j", (text) => {
    expect(() => parseCommandJson(text, "client list")).toThrow(
      "Failed to load client list. The app received an unexpected response. Please restart and try again.",
    );
  });
});

describe("frontendLog", () => {
  it("sends each level without waiting and swallows failures", async () => {
    const bridge = installFakeBridge({
      log_frontend_event: () => {
        throw "no log";
      },
    });
    frontendLog.debug("navigate: home");
    frontendLog.info("i");
    frontendLog.warn("w");
    frontendLog.error("e");
    await Promise.resolve();
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { level: "debug", message: "navigate: home" },
      { level: "info", message: "i" },
      { level: "warn", message: "w" },
      { level: "error", message: "e" },
    ]);
  });
});
