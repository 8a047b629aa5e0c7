import { commands } from "../lib/commands";
import type { FieldSpec } from "../lib/records";
import type { FakeHandler } from "./fakeBridge";

// Every record of the command table filled from its declaration: one row per list, one id for all
// ids (so that every record belongs to every other), a date for every date and `text` for every
// other text (a long name shows where a page cannot hold it).

const special: Record<string, unknown> = {
  affected_hosts: [],
  type: "scan_imported",
  multiScan: true,
  severity: "warning",
  status: "active",
  triageStatus: "send_email",
  triagePriority: null,
  templateType: "full",
};

function sample(spec: FieldSpec, key: string, text: string): unknown {
  if (Object.hasOwn(special, key)) return special[key];
  if (typeof spec === "string") {
    if (spec === "number" || spec === "number?") return /severity/i.test(key) ? 2 : 3;
    if (spec === "bool") return false;
    if (spec === "strings") return [];
    if (/(^id|Id|_id)$/.test(key)) return "id1";
    if (/(At|_at|Date|_date)$|^date$/.test(key)) return "2026-09-01T10:00:00Z";
    if (/[Ee]mail$/.test(key)) return "dana@acme.example";
    return text;
  }
  switch (spec.kind) {
    case "value":
      return null;
    case "nullable":
      return sample(spec.of, key, text);
    case "list":
      return [sample(spec.of, key, text)];
    case "map":
      return {};
    case "record":
      return Object.fromEntries(
        Object.entries(spec.fields).map(([name, field]) => [name, sample(field, name, text)]),
      );
  }
}

// A handler for every command of the table: a JSON command answers its sample record, the others
// the simplest value of their result.
export function sampleHandlers(text: string): Record<string, FakeHandler> {
  return Object.fromEntries(
    Object.entries(commands).map(([name, spec]) => {
      const answer =
        typeof spec.result === "string"
          ? { null: null, bool: false, count: 1, text: "id1", json: "{}" }[spec.result]
          : JSON.stringify(sample(spec.result.record, "", text));
      return [name, () => answer];
    }),
  );
}
