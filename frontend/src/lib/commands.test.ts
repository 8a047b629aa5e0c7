/// <reference types="node" />
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, expectTypeOf, it } from "vitest";
import {
  compareCommandTables,
  pageCommandRows,
  parseCommandListing,
  type CommandRow,
} from "../testing/commandTables";
import { installFakeBridge } from "../testing/fakeBridge";
import {
  compareRecordTables,
  pageRecordRows,
  parseRecordListing,
  type RecordRow,
} from "../testing/recordTables";
import {
  commandArgumentKeys,
  invoke,
  invokeJson,
  parseCommandJson,
  type ArgsOf,
  type RecordOf,
  type ResultOf,
} from "./commands";
import { frontendLog } from "./log";
import type { Client } from "./records";

const frontendDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const invokeBinary = process.env.ORVANTA_INVOKE_BINARY
  ? resolve(process.env.ORVANTA_INVOKE_BINARY)
  : resolve(frontendDir, "../build/orvanta-invoke");

// What the headless runner prints for one of its listing options, from the back end's own tables.
function backEndListing(option: "--list" | "--records"): string {
  if (!existsSync(invokeBinary))
    throw new Error(
      `${invokeBinary} is missing: build the program first (cmake --build build), or set ` +
        "ORVANTA_INVOKE_BINARY to the orvanta-invoke that was built",
    );
  const dataHome = mkdtempSync(join(tmpdir(), "orvanta-invoke-list-"));
  try {
    return execFileSync(invokeBinary, [option], {
      input: "",
      encoding: "utf8",
      timeout: 20_000,
      env: { ...process.env, XDG_DATA_HOME: dataHome },
    });
  } catch (error) {
    const stderr = String((error as { stderr?: unknown }).stderr ?? "").trim();
    throw new Error(
      `${invokeBinary} ${option} failed (${stderr || String(error)}); build the program again ` +
        `from this checkout so that the runner knows ${option}`,
      { cause: error },
    );
  } finally {
    rmSync(dataHome, { recursive: true, force: true });
  }
}

// The back end's own command table.
function backEndTable(): CommandRow[] {
  const rows = parseCommandListing(backEndListing("--list"));
  if (rows.length === 0)
    throw new Error(`${invokeBinary} --list printed no commands; is the binary older than --list?`);
  return rows;
}

// The back end's record of each JSON command.
function backEndRecords(): RecordRow[] {
  const rows = parseRecordListing(backEndListing("--records"));
  if (rows.length === 0)
    throw new Error(
      `${invokeBinary} --records printed no records; is the binary older than --records?`,
    );
  return rows;
}

describe("the page's command declarations", () => {
  it("match the back end's command table command by command", () => {
    expect(compareCommandTables(pageCommandRows(), backEndTable())).toEqual([]);
  });

  it("answer the records that the back end declares, command by command", () => {
    expect(compareRecordTables(pageRecordRows(), backEndRecords())).toEqual([]);
  });

  it("keep the argument keys in the order they are declared", () => {
    expect(commandArgumentKeys.create_client_contact).toEqual([
      "clientId",
      "name",
      "email",
      "role",
      "phone",
    ]);
    expect(commandArgumentKeys.get_clients).toEqual([]);
  });

  it("derive the call types from the declarations", () => {
    expectTypeOf<ArgsOf<"create_client_contact">>().toEqualTypeOf<{
      clientId: string;
      name: string;
      email?: string | null;
      role?: string | null;
      phone?: string | null;
    }>();
    expectTypeOf<ArgsOf<"bulk_update_findings">>().toEqualTypeOf<{
      findingIds: string[];
      action: string;
      value?: string | null;
    }>();
    expectTypeOf<ArgsOf<"update_finding">["consultantSeverity"]>().toEqualTypeOf<
      number | null | undefined
    >();
    expectTypeOf<ArgsOf<"set_debug_mode">>().toEqualTypeOf<{ enabled: boolean }>();
    expectTypeOf<ArgsOf<"unlock_with_password">>().toEqualTypeOf<{ masterPassword: string }>();
    expectTypeOf<ResultOf<"check_bootstrap_exists">>().toEqualTypeOf<boolean>();
    expectTypeOf<ResultOf<"delete_client">>().toEqualTypeOf<null>();
    expectTypeOf<ResultOf<"create_client">>().toEqualTypeOf<string>();
    expectTypeOf<ResultOf<"get_clients">>().toEqualTypeOf<string>();
    expectTypeOf<RecordOf<"get_clients">>().toEqualTypeOf<Client[]>();
    expectTypeOf<RecordOf<"update_client">>().toEqualTypeOf<Client>();
  });
});

describe("comparing command tables", () => {
  const page = parseCommandListing(
    [
      "create_client sync text name:string shortName:string?",
      "export_logs task null",
      "unlock_with_password sync null masterPassword:secret",
    ].join("\n"),
  );

  it.each([
    [
      "a reordered key",
      "create_client sync text shortName:string? name:string",
      "create_client: arguments differ: page name:string shortName:string?, back end shortName:string? name:string",
    ],
    [
      "an optional key that became required",
      "create_client sync text name:string shortName:string",
      "create_client: arguments differ: page name:string shortName:string?, back end name:string shortName:string",
    ],
    [
      "a missing key",
      "create_client sync text name:string",
      "create_client: arguments differ: page name:string shortName:string?, back end name:string",
    ],
    [
      "another kind",
      "unlock_with_password sync null masterPassword:string",
      "unlock_with_password: arguments differ: page masterPassword:secret, back end masterPassword:string",
    ],
    [
      "another result",
      "export_logs task text",
      "export_logs: result differs: page null, back end text",
    ],
  ])("names %s", (_case, changedLine, difference) => {
    const name = changedLine.split(" ")[0];
    const backEnd = page.map((row) =>
      row.name === name ? parseCommandListing(changedLine)[0] : row,
    );
    expect(compareCommandTables(page, backEnd)).toEqual([difference]);
  });

  it("names commands that only one side has", () => {
    const backEnd = [...page.slice(1), ...parseCommandListing("get_clients sync json")];
    expect(compareCommandTables(page, backEnd)).toEqual([
      "create_client: declared on the page but not in the back end's table",
      "get_clients: in the back end's table but not declared on the page",
    ]);
  });

  it("ignores the mode and accepts a listing that ends with a line break", () => {
    expect(parseCommandListing("export_logs sync null\n")).toEqual([
      { name: "export_logs", result: "null", args: [] },
    ]);
  });

  it.each([
    ["a double blank", "create_client sync text  name:string"],
    ["an unknown mode", "create_client async text"],
    ["an unknown result", "create_client sync string"],
    ["an unknown kind", "create_client sync text name:text"],
    ["a key without a kind", "create_client sync text name"],
  ])("refuses a line with %s", (_case, line) => {
    expect(() => parseCommandListing(line)).toThrow("line 1 of the back end's command list");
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

describe("invokeJson", () => {
  it("parses the answer and names what failed to load when it is not JSON", async () => {
    const bridge = installFakeBridge({
      get_engagements: () => '[{"id":"e1"}]',
      get_clients: () => "",
      get_scans: () => {
        throw "Database is locked";
      },
    });
    await expect(
      invokeJson("get_engagements", { clientId: "c1" }, "engagement list"),
    ).resolves.toEqual([{ id: "e1" }]);
    expect(bridge.calls[0]).toEqual({ command: "get_engagements", args: { clientId: "c1" } });
    await expect(invokeJson("get_clients", {}, "client list")).rejects.toThrow(
      "Failed to load client list. The app received an unexpected response. Please restart and try again.",
    );
    await expect(invokeJson("get_scans", { engagementId: "e1" }, "scan list")).rejects.toBe(
      "Database is locked",
    );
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
