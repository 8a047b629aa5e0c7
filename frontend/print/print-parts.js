// @ts-check
/* global getterOf, setterOf, methodOf */
// A large report printed in parts: run in the print's page over the DevTools protocol, first to choose
// where the parts begin, then once before each part's print to show that part alone. The program embeds
// this file behind dom-access.js and calls printInParts; src/pdf/print_parts.hpp says how the parts are
// printed and joined.
//
// The document says where a part may begin: an element with the attribute below (the report templates
// put it on each finding card, remediation group and card, and host block after the first of its run).
// A mark where a cut would change the print is no cut: one inside a list, a table, something fixed or
// an element that keeps a counter of its own (hiding what comes before would renumber the items, widen
// or narrow the columns, or move what is fixed). A document with fixed-position content anywhere but
// at the top of its body (which every part keeps) is printed whole, as a cut may change on which
// sheets that content prints. All of this is read from the document's elements and style rules (in
// every media), without laying the document out or resolving its styles. A document without a mark
// that may be cut at is printed whole. What the first call chooses is kept on the window under a key
// the program draws afresh for each print.

/**
 * @typedef {{ container: CSSStyleSheet | CSSGroupingRule, rule: CSSRule }} FirstSheetRule
 * @typedef {{
 *   cuts: HTMLElement[],
 *   firstSheetRules: FirstSheetRule[],
 *   undo: (() => void)[],
 *   sheet: CSSStyleSheet | null,
 * }} Plan
 */

/**
 * @param {number} budget about how many elements a part holds
 * @param {number} part -1 to choose the parts; k to show part k alone
 * @param {number} counted the numbered sheets printed before part k
 * @param {string} key where the plan is kept on the window between calls
 * @returns {number} the number of parts (1: print whole)
 */
// eslint-disable-next-line @typescript-eslint/no-unused-vars -- called by the program, which embeds this file
function printInParts(budget, part, counted, key) {
  "use strict";
  // The attribute that marks an element a part may begin with.
  const mark = "data-part-start";
  // No document is deeper than this in practice; a mark deeper down is not cut at.
  const deepest = 256;
  // More style rules than any report has: a document with more is printed whole.
  const mostRules = 100000;

  /** @type {(node: Node) => NodeListOf<ChildNode>} */
  const childNodes = getterOf(Node.prototype, "childNodes");
  /** @type {(node: Node) => HTMLElement | null} */
  const parentElement = getterOf(Node.prototype, "parentElement");
  /** @type {(node: Node) => Element | null} */
  const previousElementSibling = getterOf(Element.prototype, "previousElementSibling");
  /** @type {(node: CharacterData) => string} */
  const data = getterOf(CharacterData.prototype, "data");
  const setData = setterOf(CharacterData.prototype, "data");
  /** @type {(element: Element) => string} */
  const tagName = getterOf(Element.prototype, "tagName");
  /** @type {(element: Element, name: string) => boolean} */
  const hasAttribute = methodOf(Element.prototype, "hasAttribute");
  /** @type {(element: Element, name: string) => HTMLCollection} */
  const elementsByTag = methodOf(Element.prototype, "getElementsByTagName");
  /** @type {(collection: HTMLCollection) => number} */
  const lengthOf = getterOf(HTMLCollection.prototype, "length");
  /** @type {(collection: HTMLCollection, index: number) => Element} */
  const itemOf = methodOf(HTMLCollection.prototype, "item");
  /** @type {(document: Document) => HTMLElement | null} */
  const bodyOf = getterOf(Document.prototype, "body");
  /** @type {(document: Document) => HTMLElement | null} */
  const rootOf = getterOf(Document.prototype, "documentElement");
  /** @type {(document: Document) => StyleSheetList} */
  const styleSheetsOf = getterOf(Document.prototype, "styleSheets");
  /** @type {(document: Document) => CSSStyleSheet[]} */
  const adoptedOf = getterOf(Document.prototype, "adoptedStyleSheets");
  const adopt = setterOf(Document.prototype, "adoptedStyleSheets");
  // The inline style of any element the parser makes in an HTML document.
  /** @type {[Function, (element: Element) => CSSStyleDeclaration][]} */
  const styles = [
    [HTMLElement, getterOf(HTMLElement.prototype, "style")],
    [SVGElement, getterOf(SVGElement.prototype, "style")],
    [MathMLElement, getterOf(MathMLElement.prototype, "style")],
  ];
  /** @param {Element} element */
  function styleOf(element) {
    for (const [kind, style] of styles) if (element instanceof kind) return style(element);
    throw new Error(`no style for ${tagName(element)}`);
  }

  /** @type {(document: Document, selectors: string) => NodeListOf<Element>} */
  const querySelectorAll = methodOf(Document.prototype, "querySelectorAll");
  // The elements whose layout depends on all of what they hold, by their tags: lists and tables.
  const wholeTags = new Set(["OL", "UL", "MENU", "DL", "TABLE"]);
  // What a declaration block says that a cut must respect: fixed in place, or laid out as a list or a
  // table or keeping or advancing a counter (but the sheets' own, which the print numbers itself).
  /** @param {CSSStyleDeclaration} style @returns {"fixed" | "whole" | null} */
  function concernOf(style) {
    if (style.getPropertyValue("position").trim() === "fixed") return "fixed";
    const display = style.getPropertyValue("display");
    if (display.includes("table") || display.includes("list-item")) return "whole";
    for (const name of ["counter-reset", "counter-set", "counter-increment"]) {
      const value = style.getPropertyValue(name).trim();
      if (value !== "" && value !== "none" && !/^orvanta-pg(\s+-?\d+)?$/.test(value))
        return "whole";
    }
    return null;
  }
  // Hands every rule of the document's sheets and the groups inside them, adopted sheets (the print
  // stylesheet) included, to `visit` with the sheet or group that holds it; false where `visit` said
  // false, or where there are more rules than any report has.
  /** @param {(rule: CSSRule, container: CSSStyleSheet | CSSGroupingRule) => boolean} visit */
  function everyRule(visit) {
    /** @type {(CSSStyleSheet | CSSGroupingRule)[]} */
    const containers = [...Array.from(styleSheetsOf(document)), ...adoptedOf(document)].filter(
      (sheet) => sheet instanceof CSSStyleSheet,
    );
    for (let seen = 0; containers.length > 0;) {
      const container = /** @type {CSSStyleSheet | CSSGroupingRule} */ (containers.pop());
      for (const rule of Array.from(container.cssRules)) {
        if (++seen > mostRules || !visit(rule, container)) return false;
        if (rule instanceof CSSGroupingRule) containers.push(rule);
      }
    }
    return true;
  }

  // The elements the document's styles may fix in place, and those they may lay out as a list or a
  // table or give a counter: every style rule of every sheet and group, whatever its media (a rule for
  // the screen alone counts too), matched to the elements it names (a pseudo-element's rule to its
  // element), and every element's style attribute. Null where a rule cannot be matched to elements.
  /** @param {HTMLCollection} all */
  function styledElements(all) {
    /** @type {Set<Element>} */
    const fixed = new Set();
    /** @type {Set<Element>} */
    const whole = new Set();
    /** @param {"fixed" | "whole" | null} concern @param {Iterable<Element>} elements */
    const add = (concern, elements) => {
      if (concern !== null)
        for (const element of elements) (concern === "fixed" ? fixed : whole).add(element);
    };
    const matched = everyRule((rule) => {
      if (!(rule instanceof CSSStyleRule)) return true;
      // A nested rule's selector is relative to its parent's: not matched here.
      if (rule.cssRules.length > 0) return false;
      const concern = concernOf(rule.style);
      if (concern === null) return true;
      const selector = rule.selectorText.replace(
        /::[\w-]+(\([^)]*\))?|:(before|after|first-line|first-letter)\b/gi,
        "",
      );
      try {
        add(concern, Array.from(querySelectorAll(document, selector)));
      } catch {
        return false;
      }
      return true;
    });
    if (!matched) return null;
    for (let i = 0; i < lengthOf(all); ++i) {
      const element = itemOf(all, i);
      if (hasAttribute(element, "style")) add(concernOf(styleOf(element)), [element]);
    }
    return { fixed, whole };
  }

  // The element's ancestors up to the body, nearest first, or null where the mark is not one a part may
  // begin with: the body itself, outside it, or too deep.
  /** @param {Element} element @param {HTMLElement} body */
  function ancestorsOf(element, body) {
    /** @type {HTMLElement[]} */
    const chain = [];
    for (let node = parentElement(element); node !== body; node = parentElement(node)) {
      if (node === null || chain.length > deepest) return null;
      chain.push(node);
    }
    return chain;
  }

  // The marks the parts after the first begin with, each as near as it may be to an even share of the
  // document's elements and no part under half of one.
  /** @returns {HTMLElement[] | null} */
  function chooseCuts() {
    const root = rootOf(document);
    const body = bodyOf(document);
    if (root === null || body === null || tagName(body) !== "BODY" || parentElement(body) !== root)
      return null;
    const all = elementsByTag(root, "*");
    const total = lengthOf(all) + 1;
    const wanted = Math.min(32, Math.ceil(total / budget));
    if (wanted < 2) return null;
    const styled = styledElements(all);
    if (styled === null) return null;
    // Fixed content prints on every sheet; every part keeps what stands at the top of the body, while
    // content fixed deeper down may be hidden with what comes before a cut, or shown by one part alone.
    for (const element of styled.fixed) if (parentElement(element) !== body) return null;
    /** @param {Element} element */
    const cutsInside = (element) =>
      !wholeTags.has(tagName(element)) && !styled.whole.has(element) && !styled.fixed.has(element);
    if (!cutsInside(root) || !cutsInside(body)) return null;
    // Each mark that may be cut at with the number of elements before it.
    /** @type {HTMLElement[]} */
    const marks = [];
    /** @type {number[]} */
    const starts = [];
    // Whether a mark inside an element may be cut at, for each element asked about.
    /** @type {Map<Element, boolean>} */
    const verdicts = new Map();
    /** @param {HTMLElement[]} chain */
    const cutsAt = (chain) =>
      chain.every((element) => {
        let verdict = verdicts.get(element);
        if (verdict === undefined) verdicts.set(element, (verdict = cutsInside(element)));
        return verdict;
      });
    for (let i = 0; i < total - 1; ++i) {
      const element = itemOf(all, i);
      if (!hasAttribute(element, mark) || !(element instanceof HTMLElement) || element === body)
        continue;
      const chain = ancestorsOf(element, body);
      if (chain !== null && cutsAt(chain)) {
        marks.push(element);
        starts.push(i + 1);
      }
    }
    const least = total / wanted / 2;
    /** @type {HTMLElement[]} */
    const cuts = [];
    let after = 0;
    let from = 0;
    for (let j = 1; j < wanted; ++j) {
      const target = (j * total) / wanted;
      let best = -1;
      for (let i = from; i < marks.length; ++i) {
        if (starts[i] - after < least || total - starts[i] < least) continue;
        if (best < 0 || Math.abs(starts[i] - target) < Math.abs(starts[best] - target)) best = i;
        else if (starts[i] > target) break;
      }
      if (best < 0) continue;
      cuts.push(marks[best]);
      after = starts[best];
      from = best + 1;
    }
    return cuts.length > 0 ? cuts : null;
  }

  // Every @page rule for a first sheet, in the document's sheets and the groups inside them, adopted
  // ones (the print stylesheet) included; null where there are more rules than any report has.
  /** @returns {FirstSheetRule[] | null} */
  function firstSheetRules() {
    /** @type {FirstSheetRule[]} */
    const found = [];
    const walked = everyRule((rule, container) => {
      if (rule instanceof CSSPageRule && rule.selectorText.includes(":first"))
        found.push({ container, rule });
      return true;
    });
    return walked ? found : null;
  }

  /** @returns {Plan | null} */
  function plan() {
    const cuts = chooseCuts();
    const firstSheet = cuts === null ? null : firstSheetRules();
    if (cuts === null || firstSheet === null) return null;
    return { cuts, firstSheetRules: firstSheet, undo: [], sheet: null };
  }

  /** @type {Record<string, Plan | null>} */
  const store = /** @type {any} */ (window);
  if (part < 0) {
    const found = plan();
    store[key] = found;
    return found === null ? 1 : found.cuts.length + 1;
  }
  const p = store[key];
  if (p === null || p === undefined) throw new Error("the parts were not chosen");
  const parts = p.cuts.length + 1;
  if (part >= parts) throw new Error("no such part");
  const body = bodyOf(document);
  const root = rootOf(document);
  if (body === null || root === null) throw new Error("the document changed");

  // The previous part's changes undone, newest first.
  for (const undo of p.undo.reverse()) undo();
  p.undo = [];
  /** @param {Element} element @param {string} name @param {string} value */
  const set = (element, name, value) => {
    const style = styleOf(element);
    const before = style.getPropertyValue(name);
    const priority = style.getPropertyPriority(name);
    p.undo.push(() => style.setProperty(name, before, priority));
    style.setProperty(name, value, "important");
  };
  // What comes before `start` (but its ancestors), or `end` and what comes after it, at every level up
  // to the body, into `outside`; answers the ancestors, the body and the root.
  /** @param {HTMLElement} start @param {boolean} before @param {ChildNode[]} outside */
  const beside = (start, before, outside) => {
    const chain = ancestorsOf(start, body);
    if (chain === null) throw new Error("the document changed");
    let node = start;
    for (const parent of [...chain, body]) {
      let passed = false;
      for (const sibling of Array.from(childNodes(parent))) {
        if (sibling === node) passed = true;
        if (before ? !passed : passed && (sibling !== node || node === start))
          outside.push(sibling);
      }
      node = parent;
    }
    return [...chain, body, root];
  };
  /** @type {ChildNode[]} */
  const outside = [];
  const above = part > 0 ? beside(p.cuts[part - 1], true, outside) : [];
  const below = part < parts - 1 ? beside(p.cuts[part], false, outside) : [];
  // What is fixed is printed on every sheet, so every part keeps it (judged before anything changes);
  // anything else outside the part is hidden: an element takes no room, a text is emptied.
  const hidden = outside.filter(
    (node) =>
      !(node instanceof Element) || getComputedStyle(node).getPropertyValue("position") !== "fixed",
  );
  for (const node of hidden) {
    if (node instanceof Element) set(node, "display", "none");
    else if (node instanceof CharacterData && !(node instanceof Comment)) {
      const text = data(node);
      if (text.trim() === "") continue;
      p.undo.push(() => setData(node, text));
      setData(node, "");
    }
  }

  // A part begins a sheet where the whole print may have gone on down it: the ancestors of its first
  // mark lose their top edge and any break before them there, the ancestors of the next part's mark
  // their bottom edge and any break after them, and so does the element before that mark. The mark's
  // own edges stay, so a margin after a forced break is kept as the whole print keeps it.
  for (const element of above) {
    for (const name of ["margin-top", "padding-top", "border-top-width"]) set(element, name, "0");
    set(element, "break-before", "auto");
  }
  for (const element of below) {
    for (const name of ["margin-bottom", "padding-bottom", "border-bottom-width"])
      set(element, name, "0");
    set(element, "break-after", "auto");
  }
  if (part < parts - 1) {
    const last = previousElementSibling(p.cuts[part]);
    if (last !== null) set(last, "margin-bottom", "0");
  }

  // The first sheet of the first part is the cover, laid out by the rules for a first sheet (the print
  // stylesheet's and the document's own); a later part's first sheet is an ordinary one, counting on
  // from the sheets before it.
  if (part > 0) {
    if (p.sheet === null) {
      for (const { container, rule } of p.firstSheetRules) {
        const at = Array.from(container.cssRules).indexOf(rule);
        if (at >= 0) container.deleteRule(at);
      }
      p.sheet = new CSSStyleSheet();
      adopt(document, [...adoptedOf(document), p.sheet]);
    }
    p.sheet.replaceSync(`@page :first { counter-increment: orvanta-pg ${counted + 1}; }`);
  }
  return parts;
}
