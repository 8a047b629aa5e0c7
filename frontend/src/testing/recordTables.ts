import { commands } from "../lib/commands";
import { tableDifferences } from "./commandTables";
import type { FieldSpec } from "../lib/records";

// One JSON command's record as a table states it: the paths of its keys in byte order, each a key or
// `key.sub` inside a record it holds, with `*` for the keys of a map.
export interface RecordRow {
  name: string;
  paths: string[];
}

const pathPattern = /^(?:\*|[A-Za-z0-9_]+)(?:\.(?:\*|[A-Za-z0-9_]+))*$/;

const byteOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// The key paths of a declaration: none for a plain value; a list or a nullable value has the paths of
// what it holds, a map those under `*`.
export function recordKeyPaths(spec: FieldSpec): string[] {
  if (typeof spec === "string" || spec.kind === "value") return [];
  if (spec.kind === "list" || spec.kind === "nullable") return recordKeyPaths(spec.of);
  const members: [string, FieldSpec][] =
    spec.kind === "map" ? [["*", spec.of]] : Object.entries(spec.fields);
  return members
    .flatMap(([key, field]) => {
      const nested = recordKeyPaths(field);
      return nested.length === 0 ? [key] : nested.map((path) => `${key}.${path}`);
    })
    .sort(byteOrder);
}

// Reads the lines of `orvanta-invoke --records`: `<name> <path> ...`, fields separated by single
// blanks. A line of any other form is an error, so that a change of the format cannot pass as an
// empty table.
export function parseRecordListing(text: string): RecordRow[] {
  const lines = text.split("\n");
  if (lines.at(-1) === "") lines.pop();
  return lines.map((line, index) => {
    const fail = (why: string) =>
      new Error(`line ${index + 1} of the back end's record list ${why}: ${JSON.stringify(line)}`);
    const [name, ...paths] = line.split(" ");
    if (!name || !/^[a-z][a-z0-9_]*$/.test(name)) throw fail("has no command name");
    if (!paths.every((path) => pathPattern.test(path)))
      throw fail("has a key path of another form");
    return { name, paths };
  });
}

// The record of every JSON command that the page declares, in the same form.
export function pageRecordRows(): RecordRow[] {
  return Object.entries(commands).flatMap(([name, spec]) =>
    typeof spec.result === "string" ? [] : [{ name, paths: recordKeyPaths(spec.result.record) }],
  );
}

const listed = (paths: string[]) => paths.join(" ") || "(none)";

// Every difference between the two tables, one sentence per command; empty when they agree.
export function compareRecordTables(page: RecordRow[], backEnd: RecordRow[]): string[] {
  return tableDifferences(
    page,
    backEnd,
    {
      page: "a JSON command on the page but not in the back end's records",
      backEnd: "in the back end's records but not a JSON command on the page",
    },
    (row, other) => {
      const pageOnly = row.paths.filter((path) => !other.paths.includes(path));
      const backEndOnly = other.paths.filter((path) => !row.paths.includes(path));
      return pageOnly.length === 0 && backEndOnly.length === 0
        ? []
        : [
            `${row.name}: keys differ: page only ${listed(pageOnly)}, back end only ${listed(backEndOnly)}`,
          ];
    },
  );
}
