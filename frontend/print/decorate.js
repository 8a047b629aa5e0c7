// @ts-check
/* global getterOf, setterOf, methodOf */
// The running header and footer of a printed report and the fonts the report documents name: added in
// the print's page over the DevTools protocol once the document has loaded, before anything else is
// done with it. The program embeds this file behind dom-access.js and calls decorateReport.
//
// Nothing of the document's can keep them out: the print stylesheet is a sheet of the program's own,
// adopted by the document (no content policy of the document's applies to it); each font is a face made
// from its bytes (no load that a policy could refuse or a stopped page cancel); the hidden spans of the
// running texts are put in at the start of the body. Once the faces have loaded, what took is looked
// at: the answer is 1 when the stylesheet applies and every face is loaded, else a word for what did
// not take: "styles", "fonts", or "time" where the faces had not loaded within the limit.

/**
 * @typedef {{ family: string, weight: number, woff2: string }} Face
 * @typedef {{ rules: string, spans: string, faces: Face[], limit: number }} Decoration
 */

/**
 * @param {Decoration} decoration the stylesheet's rules, the spans' markup, the faces (their files in
 *   base64) and the time limit in milliseconds
 * @returns {Promise<number | string>}
 */
// eslint-disable-next-line @typescript-eslint/no-unused-vars -- called by the program, which embeds this file
function decorateReport(decoration) {
  "use strict";
  /** @type {(document: Document) => HTMLElement | null} */
  const rootOf = getterOf(Document.prototype, "documentElement");
  /** @type {(document: Document) => HTMLElement | null} */
  const bodyOf = getterOf(Document.prototype, "body");
  /** @type {(document: Document) => CSSStyleSheet[]} */
  const adoptedOf = getterOf(Document.prototype, "adoptedStyleSheets");
  const adopt = setterOf(Document.prototype, "adoptedStyleSheets");
  /** @type {(document: Document, name: string) => HTMLTemplateElement} */
  const createElement = methodOf(Document.prototype, "createElement");
  const setInnerHtml = setterOf(Element.prototype, "innerHTML");
  /** @type {(template: HTMLTemplateElement) => DocumentFragment} */
  const contentOf = getterOf(HTMLTemplateElement.prototype, "content");
  /** @type {(fragment: DocumentFragment) => Element | null} */
  const firstElementOf = getterOf(DocumentFragment.prototype, "firstElementChild");
  /** @type {(node: Node) => Node | null} */
  const firstChild = getterOf(Node.prototype, "firstChild");
  /** @type {(parent: Node, node: Node, before: Node | null) => Node} */
  const insertBefore = methodOf(Node.prototype, "insertBefore");
  /** @type {(document: Document) => FontFaceSet} */
  const fontsOf = getterOf(Document.prototype, "fonts");
  /** @type {(fonts: FontFaceSet, face: FontFace) => FontFaceSet} */
  const addFace = methodOf(FontFaceSet.prototype, "add");
  /** @type {(fonts: FontFaceSet, face: FontFace) => boolean} */
  const hasFace = methodOf(FontFaceSet.prototype, "has");
  /** @type {(fonts: FontFaceSet) => IterableIterator<FontFace>} */
  const facesOf = methodOf(FontFaceSet.prototype, "values");
  /** @type {(fonts: FontFaceSet) => Promise<FontFaceSet>} */
  const readyOf = getterOf(FontFaceSet.prototype, "ready");
  /** @type {(face: FontFace) => Promise<FontFace>} */
  const load = methodOf(FontFace.prototype, "load");
  /** @type {(face: FontFace) => FontFaceLoadStatus} */
  const statusOf = getterOf(FontFace.prototype, "status");

  const root = rootOf(document);
  if (root === null) return Promise.resolve(0);
  const body = bodyOf(document) ?? root;

  const sheet = new CSSStyleSheet();
  sheet.replaceSync(decoration.rules);
  adopt(document, [...adoptedOf(document), sheet]);

  // The spans' markup is parsed apart from the document and put in as nodes.
  const template = createElement(document, "template");
  setInnerHtml(template, decoration.spans);
  const spans = contentOf(template);
  const span = firstElementOf(spans);
  insertBefore(body, spans, firstChild(body));

  const fonts = fontsOf(document);
  const ours = decoration.faces.map((face) => {
    const text = atob(face.woff2);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    const made = new FontFace(face.family, bytes, {
      weight: String(face.weight),
      style: "normal",
      display: "swap",
    });
    addFace(fonts, made);
    return made;
  });

  const took = () => {
    if (!ours.every((face) => statusOf(face) === "loaded" && hasFace(fonts, face))) return "fonts";
    const style = span === null ? null : getComputedStyle(span);
    if (
      !adoptedOf(document).includes(sheet) ||
      style === null ||
      style.getPropertyValue("position") !== "absolute" ||
      style.getPropertyValue("opacity") !== "0"
    )
      return "styles";
    return 1;
  };
  // A face loads when text first needs it; the document's own faces too are loaded now, so that the
  // sheets are laid out with every face.
  const loaded = Promise.all(
    Array.from(facesOf(fonts)).map((face) =>
      load(face).then(
        () => 0,
        () => 0,
      ),
    ),
  ).then(() => readyOf(fonts));
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve("time"), decoration.limit);
  });
  return Promise.race([loaded.then(took), late]).finally(() => clearTimeout(timer));
}
