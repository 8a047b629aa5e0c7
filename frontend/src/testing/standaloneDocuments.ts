import { expect } from "vitest";

// The engagement dashboard and scan comparison documents take the same names and logos after their
// data; the tests compose them with defaults for whatever a case leaves out.
export type DocumentNames = Partial<
  Record<"engagement" | "client" | "firm" | "firmLogo" | "clientLogo", string | null>
>;

type Composer<Data> = (
  data: Data,
  engagementName: string,
  clientName: string | null,
  firmName: string | null,
  firmLogo: string | null,
  clientLogo: string | null,
) => string;

export function composeWithNames<Data>(
  composer: Composer<Data>,
  data: Data,
  names: DocumentNames = {},
) {
  const html = composer(
    data,
    names.engagement ?? "Q1 External",
    names.client === undefined ? "Acme" : names.client,
    names.firm ?? null,
    names.firmLogo ?? null,
    names.clientLogo ?? null,
  );
  return { html, doc: new DOMParser().parseFromString(html, "text/html") };
}

// The export-parameters block, which must be the document's only script.
export function exportParams(doc: Document) {
  const blocks = doc.querySelectorAll("script");
  expect(blocks).toHaveLength(1);
  expect(blocks[0].id).toBe("orvanta-export-params");
  return JSON.parse(blocks[0].textContent!);
}
