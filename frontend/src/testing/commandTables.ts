import { commands, resultKind, type ArgumentSpec, type ResultKind } from "../lib/commands";

// One command as a table states it: its result kind and its argument keys with their kinds, in
// parameter order.
export interface CommandRow {
  name: string;
  result: ResultKind;
  args: [key: string, kind: ArgumentSpec][];
}

const resultKinds = new Set<string>(["null", "bool", "count", "text", "json"]);
const argumentPattern = /^([A-Za-z][A-Za-z0-9]*):((?:string|secret|bool|integer|port|strings)\??)$/;

// Reads the lines of `orvanta-invoke --list`: `<name> <mode> <result> <key>:<kind> ...`, fields
// separated by single blanks. A line of any other form is an error, so that a change of the format
// cannot pass as an empty table.
export function parseCommandListing(text: string): CommandRow[] {
  const lines = text.split("\n");
  if (lines.at(-1) === "") lines.pop();
  return lines.map((line, index) => {
    const fail = (why: string) =>
      new Error(`line ${index + 1} of the back end's command list ${why}: ${JSON.stringify(line)}`);
    const [name, mode, result, ...args] = line.split(" ");
    if (!name || !/^[a-z][a-z0-9_]*$/.test(name)) throw fail("has no command name");
    if (mode !== "sync" && mode !== "task") throw fail("has no mode (sync or task)");
    if (!result || !resultKinds.has(result)) throw fail("has no result kind");
    return {
      name,
      result: result as ResultKind,
      args: args.map((field) => {
        const match = argumentPattern.exec(field);
        if (!match) throw fail(`has an argument that is not <key>:<kind>`);
        return [match[1], match[2] as ArgumentSpec];
      }),
    };
  });
}

// The page's declarations in the same form.
export function pageCommandRows(): CommandRow[] {
  return Object.entries(commands).map(([name, spec]) => ({
    name,
    result: resultKind(spec),
    args: Object.entries(spec.args),
  }));
}

const argumentText = (row: CommandRow) =>
  row.args.map(([key, kind]) => `${key}:${kind}`).join(" ") || "(none)";

// Pairs the rows of two tables by name: `differ` names what differs in a row that both have, and a
// row that only one side has is named as `only`'s texts say. Empty when the tables agree.
export function tableDifferences<R extends { name: string }>(
  page: R[],
  backEnd: R[],
  only: { page: string; backEnd: string },
  differ: (page: R, backEnd: R) => string[],
): string[] {
  const differences: string[] = [];
  const backEndByName = new Map(backEnd.map((row) => [row.name, row]));
  const pageNames = new Set(page.map((row) => row.name));
  for (const row of page) {
    const other = backEndByName.get(row.name);
    if (other) differences.push(...differ(row, other));
    else differences.push(`${row.name}: ${only.page}`);
  }
  for (const row of backEnd)
    if (!pageNames.has(row.name)) differences.push(`${row.name}: ${only.backEnd}`);
  return differences;
}

// Every difference between the two tables, one sentence per command and aspect; empty when they agree.
export function compareCommandTables(page: CommandRow[], backEnd: CommandRow[]): string[] {
  return tableDifferences(
    page,
    backEnd,
    {
      page: "declared on the page but not in the back end's table",
      backEnd: "in the back end's table but not declared on the page",
    },
    (row, other) => [
      ...(argumentText(row) !== argumentText(other)
        ? [
            `${row.name}: arguments differ: page ${argumentText(row)}, back end ${argumentText(other)}`,
          ]
        : []),
      ...(row.result !== other.result
        ? [`${row.name}: result differs: page ${row.result}, back end ${other.result}`]
        : []),
    ],
  );
}
