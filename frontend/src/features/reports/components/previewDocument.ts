// The rules of the preview frame's document, apart from the screen that shows it.

import { exportParamsElementId } from "../documents/reportFrame";
import { reportFontStyle } from "./reportFonts";

// What a report document may load while it is shown: nothing from outside itself. Its styles are
// inline, its images and fonts data URLs; a remote image or font (a web font's import) is refused.
// The PDF printer gives the document the same policy.
export const reportDocumentPolicy =
  "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";

const policyElement = `<meta http-equiv="Content-Security-Policy" content="${reportDocumentPolicy}">`;

// The document with the policy as its very first element: after a leading document type
// declaration, which has to stay first, else in front of everything. Anything the document holds
// before its head would load before a policy placed in the head.
export function withReportPolicy(html: string): string {
  const doctype = /^\s*<!doctype[^>]*>/i.exec(html);
  const at = doctype ? doctype[0].length : 0;
  return html.slice(0, at) + policyElement + html.slice(at);
}

export const previewOverrideStyle =
  '<style id="orvanta-preview-overrides">.no-print { display: none !important; }</style>';

// The document as the preview shows it: in the fonts it names, the screen-only parts (toolbar, page
// header) hidden.
export function withPreviewOverrides(html: string): string {
  const added = reportFontStyle + previewOverrideStyle;
  const at = html.indexOf("</head>");
  if (at < 0) return added + html;
  return html.slice(0, at) + added + html.slice(at);
}

// The export parameters the composer wrote into the document, read back as they stand: the back end
// gets the like-named values unchanged, so a block that lacks one fails there with its own text.
export function readExportParams(doc: Document): Record<string, unknown> {
  const text = doc.getElementById(exportParamsElementId)?.textContent ?? "";
  if (text === "") throw new Error("Export parameters not found in report template");
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed))
    throw new Error("Export parameters not found in report template");
  return parsed as Record<string, unknown>;
}

// The markup the PDF is printed from: the document as it stands now, its document type declaration
// first (without it the printer would lay the report out in quirks mode, unlike the preview), the
// overrides included but not the fonts, which the printer adds itself. A style element's text is
// serialised as it stands, so the fonts come out exactly as they went in.
export function documentMarkup(doc: Document): string {
  let markup = "";
  for (const node of doc.childNodes) {
    if (node.nodeType === node.DOCUMENT_TYPE_NODE)
      markup += `<!DOCTYPE ${(node as DocumentType).name}>`;
    else if (node.nodeType === node.ELEMENT_NODE) markup += (node as Element).outerHTML;
    else if (node.nodeType === node.COMMENT_NODE) markup += `<!--${(node as Comment).data}-->`;
  }
  return markup.replace(reportFontStyle, "");
}

// The shown document in the pieces the frame takes one at a time, so that its first sheet shows while
// the rest is still to come: the head and the first `first` characters of the body, then pieces of
// about `step` characters. A cut falls just before a "<", never inside a tag; the frame's parser reads
// the pieces as it would read the whole, so the document it ends with is the same.
export function previewPieces(text: string, first = 64 * 1024, step = 128 * 1024): string[] {
  const pieces: string[] = [];
  const body = text.indexOf("<body");
  let from = 0;
  let size = (body < 0 ? 0 : body) + first;
  while (from < text.length) {
    const cut = from + size < text.length ? text.indexOf("<", from + size) : -1;
    const to = cut < 0 ? text.length : cut;
    pieces.push(text.slice(from, to));
    from = to;
    size = step;
  }
  return pieces;
}
