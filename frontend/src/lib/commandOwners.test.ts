/// <reference types="node" />
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { commands } from "./commands";

// Every command has one home: the one module that calls it, an area's api/ module, which the other
// areas import. Two callers of one command are how two screens come to hold two copies of its
// answer, marked stale by different writes.

const srcDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");

// Calls the lib/ layer makes itself, for every area (and for app/, which no area may import).
const libOwners: Record<string, string> = {
  log_frontend_event: "lib/log.ts",
  write_csv_export: "lib/csv.ts",
};

const apiModule = /^features\/[^/]+\/api\/[^/]+\.tsx?$/;

function pageSources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "testing" ? [] : pageSources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

// The problems of one command: each file that names it (quoted, as a call or a type names it) but
// may not, and a second module that calls it.
function ownershipProblems(files: Record<string, string>, names: string[]): string[] {
  const problems: string[] = [];
  for (const name of names) {
    const quoted = new RegExp(`["'\`]${name}["'\`]`);
    const callers = Object.keys(files).filter(
      (file) => file !== "lib/commands.ts" && quoted.test(files[file]),
    );
    const owner = libOwners[name];
    for (const file of callers) {
      if (owner ? file !== owner : !apiModule.test(file))
        problems.push(
          `${file} names ${name}, which ${owner ? `${owner} calls` : "only an area's api/ module may call"}`,
        );
    }
    const homes = callers.filter((file) => (owner ? file === owner : apiModule.test(file)));
    if (homes.length > 1)
      problems.push(`${name} is called from ${homes.length} modules: ${homes.join(", ")}`);
  }
  return problems;
}

describe("command ownership", () => {
  it("calls each command from one module, an area's api/ one", () => {
    const files = Object.fromEntries(
      pageSources(srcDir).map((path) => [
        relative(srcDir, path).split("\\").join("/"),
        readFileSync(path, "utf8"),
      ]),
    );
    expect(ownershipProblems(files, Object.keys(commands))).toEqual([]);
  });

  it.each<{ case: string; files: Record<string, string>; problem: string }>([
    {
      case: "a second api/ module",
      files: {
        "features/clients/api/clients.ts": 'invoke("get_clients")',
        "features/dashboard/api/dashboard.ts": 'invokeJson("get_clients", {}, "x")',
      },
      problem:
        "get_clients is called from 2 modules: features/clients/api/clients.ts, features/dashboard/api/dashboard.ts",
    },
    {
      case: "a page",
      files: {
        "features/clients/api/clients.ts": 'invoke("get_clients")',
        "features/clients/pages/ClientsPage.tsx": "type A = ArgsOf<'get_clients'>;",
      },
      problem:
        "features/clients/pages/ClientsPage.tsx names get_clients, which only an area's api/ module may call",
    },
    {
      case: "a call the lib/ layer owns",
      files: {
        "lib/log.ts": 'invoke("log_frontend_event", args)',
        "features/app/api/app.ts": 'invoke("log_frontend_event", args)',
      },
      problem: "features/app/api/app.ts names log_frontend_event, which lib/log.ts calls",
    },
  ])("names the file and the command for $case", ({ files, problem }) => {
    const names = ["get_clients", "log_frontend_event"];
    expect(ownershipProblems(files, names)).toEqual([problem]);
  });

  it("does not take a longer name for the command it begins with", () => {
    const files = {
      "features/email/api/email.ts": 'invoke("clear_sent_emails_by_ids", args)',
      "features/email/pages/EmailQueuePage.tsx": "clear_sent_emails",
    };
    expect(ownershipProblems(files, ["clear_sent_emails"])).toEqual([]);
  });
});
