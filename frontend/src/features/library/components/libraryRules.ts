import type { LibraryFinding } from "../../../lib/records";
import type { LibraryEntryFields } from "../api/library";

export type LibraryLayout = "card" | "list";

// The layout chosen on this visit wins; else the stored one, where only "list" means list.
export function libraryLayout(chosen: LibraryLayout | null, stored: string | undefined) {
  return chosen ?? (stored === "list" ? "list" : "card");
}

// The editor's texts, empty meaning none.
export interface EditorFields {
  title: string;
  severity: number;
  category: string;
  description: string;
  recommendation: string;
  references: string;
  triagePriority: string;
}

export function editorFields(entry: LibraryFinding | null): EditorFields {
  return {
    title: entry?.title ?? "",
    severity: entry?.severity ?? 2,
    category: entry?.category ?? "",
    description: entry?.description ?? "",
    recommendation: entry?.recommendation ?? "",
    references: entry?.references ?? "",
    triagePriority: entry?.triagePriority ?? "",
  };
}

const orNull = (text: string) => (text === "" ? null : text);

// What is saved: the title without surrounding blanks, every other text as typed, empty ones as
// null. A title of blanks only gives null: nothing can be saved.
export function fieldsToSave(fields: EditorFields): LibraryEntryFields | null {
  const title = fields.title.trim();
  if (title === "") return null;
  return {
    title,
    severity: fields.severity,
    category: orNull(fields.category),
    description: orNull(fields.description),
    recommendation: orNull(fields.recommendation),
    refs: orNull(fields.references),
    triagePriority: orNull(fields.triagePriority),
  };
}

// The stored lower-case priority word with a capital initial, for the table.
export function priorityLabel(priority: string): string {
  return priority.charAt(0).toUpperCase() + priority.slice(1);
}
