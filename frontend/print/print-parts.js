// @ts-check
// A large report printed in parts: run in the print's page over the DevTools protocol (the document's
// own scripts never run), first to look the loaded document over, then once before each part's print
// to show that part alone. The program embeds this file and calls printInParts; see
// src/pdf/print_parts.hpp for how the parts are chosen and printed.
//
// Nothing here trusts what the document could have shaped. Every DOM read goes through the accessors of
// the prototypes, never through an element's or the document's own properties, which an element's name
// can shadow (a <form name="body"> is document.body, an <input name="children"> is its form's
// children). What the first call finds is kept on the window under a key the program draws afresh for
// each print. Every walk is bounded, and wherever a cut is in doubt the document is printed whole.

/**
 * @typedef {{ element: HTMLElement, name: string, value: string, priority: string }} Change
 * @typedef {{
 *   box: HTMLElement,
 *   chain: HTMLElement[],
 *   children: HTMLElement[],
 *   cuts: number[],
 *   changes: Change[],
 *   sheet: CSSStyleSheet | null,
 * }} Plan
 */

/**
 * @param {number} budget about how many elements a part holds
 * @param {number} part -1 to look the document over; k to show part k alone
 * @param {number} counted the numbered sheets printed before part k
 * @param {string} key where the plan is kept on the window between calls
 * @returns {number} the number of parts (1: print whole)
 */
// eslint-disable-next-line @typescript-eslint/no-unused-vars -- called by the program, which embeds this file
function printInParts(budget, part, counted, key) {
  "use strict";

  /**
   * @param {object} prototype
   * @param {string} name
   * @returns {(target: object) => any}
   */
  const getter = (prototype, name) => {
    const get = Object.getOwnPropertyDescriptor(prototype, name)?.get;
    if (get === undefined) throw new Error(`no accessor ${name}`);
    return (target) => Reflect.apply(get, target, []);
  };
  /** @type {(node: Node) => number} */
  const nodeType = getter(Node.prototype, "nodeType");
  /** @type {(node: Node) => NodeListOf<ChildNode>} */
  const childNodes = getter(Node.prototype, "childNodes");
  /** @type {(node: Node) => HTMLElement | null} */
  const parentElement = getter(Node.prototype, "parentElement");
  /** @type {(node: CharacterData) => string} */
  const data = getter(CharacterData.prototype, "data");
  /** @type {(element: Element) => HTMLCollection} */
  const children = getter(Element.prototype, "children");
  /** @type {(element: Element) => string} */
  const tagName = getter(Element.prototype, "tagName");
  /** @type {(element: Element) => string} */
  const className = getter(Element.prototype, "className");
  /** @type {(element: HTMLElement) => CSSStyleDeclaration} */
  const inlineStyle = getter(HTMLElement.prototype, "style");
  /** @type {(document: Document) => HTMLElement | null} */
  const bodyOf = getter(Document.prototype, "body");
  /** @type {(document: Document) => HTMLElement | null} */
  const rootOf = getter(Document.prototype, "documentElement");
  /** @type {(document: Document) => StyleSheetList} */
  const styleSheetsOf = getter(Document.prototype, "styleSheets");
  const allElements = Element.prototype.getElementsByTagName;
  const adopted = Object.getOwnPropertyDescriptor(Document.prototype, "adoptedStyleSheets");

  /** @param {Element} element */
  const size = (element) => Reflect.apply(allElements, element, ["*"]).length + 1;
  /** @param {Element} element */
  const elementChildren = (element) => Array.from(children(element));
  /** @param {Node} node */
  const isElement = (node) => nodeType(node) === Node.ELEMENT_NODE;
  // What may stand between the children of the box and beside its ancestors without being cut: white
  // space and comments. Text there could not be hidden with its part.
  /** @param {Node} node */
  const ignorable = (node) =>
    nodeType(node) === Node.COMMENT_NODE ||
    (nodeType(node) === Node.TEXT_NODE && data(/** @type {CharacterData} */ (node)).trim() === "");
  /** @param {Element} element */
  const computed = (element) => getComputedStyle(element);
  /** @param {string} value */
  const forced = (value) => ["page", "always", "left", "right", "recto", "verso"].includes(value);
  // A fixed element is printed on every sheet: it stays in every part.
  /** @param {Element} element */
  const onEverySheet = (element) => computed(element).getPropertyValue("position") === "fixed";

  // No document is deeper than this in practice; a deeper one is printed whole.
  const deepest = 256;

  // A cut changes what the sheets say wherever the document counts, generates or orders its content
  // across the cut: lists and tables (their numbers, their header and footer rows on every sheet),
  // counters, the generated content and first-letter or first-line styles of the box and its
  // ancestors (printed again at the top of every part), shadow trees (their content and the order of
  // what they slot), reordered, columned or floated children, what is fixed (on every sheet) or placed
  // against the box. Each check answers true where the document must be printed whole.

  const listOrTableTags = ["OL", "UL", "MENU", "DIR", "TABLE", "THEAD", "TBODY", "TFOOT", "TR"];
  /** @param {HTMLElement} element */
  function listOrTable(element) {
    const display = computed(element).getPropertyValue("display");
    return (
      listOrTableTags.includes(tagName(element)) ||
      display.includes("list-item") ||
      display.includes("table")
    );
  }

  // The properties in which a ::first-letter or ::first-line rule shows: without one, the pseudo-element's
  // inherited properties are the element's own and the others their initial values.
  const inherited = [
    "font-family",
    "font-size",
    "font-style",
    "font-weight",
    "font-variant-caps",
    "color",
    "line-height",
    "letter-spacing",
    "word-spacing",
    "text-transform",
    "text-shadow",
  ];
  /** @type {[string, string][]} */
  const initial = [
    ["float", "none"],
    ["vertical-align", "baseline"],
    ["text-decoration-line", "none"],
    ["background-color", "rgba(0, 0, 0, 0)"],
    ["background-image", "none"],
    ["box-shadow", "none"],
    ["initial-letter", "normal"],
    ["margin-left", "0px"],
    ["margin-top", "0px"],
    ["padding-left", "0px"],
    ["padding-top", "0px"],
    ["border-left-style", "none"],
    ["border-top-style", "none"],
  ];
  /** @param {HTMLElement} element */
  function generates(element) {
    for (const pseudo of ["::before", "::after", "::marker"]) {
      const content = getComputedStyle(element, pseudo).getPropertyValue("content");
      if (content !== "none" && content !== "normal" && content !== "") return true;
    }
    const own = computed(element);
    for (const pseudo of ["::first-letter", "::first-line"]) {
      const style = getComputedStyle(element, pseudo);
      if (inherited.some((name) => style.getPropertyValue(name) !== own.getPropertyValue(name)))
        return true;
      if (initial.some(([name, value]) => ![value, ""].includes(style.getPropertyValue(name))))
        return true;
    }
    return false;
  }

  // Laid out other than one after another down the sheets: in columns, side by side, reversed, in a
  // grid or in another writing mode. `children` are the element's children whose order counts.
  /** @param {HTMLElement} element @param {HTMLElement[]} inside */
  function rearranges(element, inside) {
    const style = computed(element);
    const display = style.getPropertyValue("display");
    if (
      style.getPropertyValue("column-count") !== "auto" ||
      style.getPropertyValue("column-width") !== "auto" ||
      style.getPropertyValue("writing-mode") !== "horizontal-tb" ||
      display.includes("grid") ||
      display.includes("box")
    )
      return true;
    if (display.includes("flex")) {
      if (
        style.getPropertyValue("flex-direction") !== "column" ||
        style.getPropertyValue("flex-wrap") === "wrap-reverse"
      )
        return true;
      if (inside.some((child) => computed(child).getPropertyValue("order") !== "0")) return true;
    }
    return false;
  }

  const shadowRootOf = getter(Element.prototype, "shadowRoot");
  const assignedSlotOf = getter(Element.prototype, "assignedSlot");
  /** @param {Element} element */
  const inShadow = (element) => shadowRootOf(element) !== null || assignedSlotOf(element) !== null;

  // The document's own counters: a counter-reset, -increment or -set anywhere in its stylesheets or
  // style attributes, or content that shows a counter, but for the sheet numbers of the program's
  // print stylesheet (the counter it resets on the body and advances on every sheet).
  const counterProperties = ["counter-reset", "counter-increment", "counter-set"];
  const sheetNumber = /counter\(\s*orvanta-pg\s*\)/g;
  /** @param {string} text */
  const showsCounter = (text) => /counters?\(/i.test(text.replace(sheetNumber, ""));
  /** @param {CSSStyleDeclaration} style @param {boolean} onBody */
  function countsInStyle(style, onBody) {
    for (const name of counterProperties) {
      const value = style.getPropertyValue(name).trim();
      if (value === "" || value === "none") continue;
      if (!(onBody && name === "counter-reset" && /^orvanta-pg( 0)?$/.test(value))) return true;
    }
    return showsCounter(style.getPropertyValue("content"));
  }
  // A page rule and its margin boxes as one text: the program's own advance of the sheet number taken
  // out, any other counter named there counts.
  /** @param {CSSRule} rule */
  const countsOnSheets = (rule) =>
    /counter/i.test(
      rule.cssText
        .replace(/counter-increment:\s*orvanta-pg( [01])?\s*;/g, "")
        .replace(sheetNumber, ""),
    );
  const tally = { rules: 0 };
  /** @param {CSSRuleList} rules */
  function countsInRules(rules, depth = 0) {
    if (depth > 16) return true;
    for (const rule of Array.from(rules)) {
      if (++tally.rules > 200000) return true;
      if (rule instanceof CSSImportRule) {
        if (rule.styleSheet !== null && countsInRules(rule.styleSheet.cssRules, depth + 1))
          return true;
        continue;
      }
      if (rule instanceof CSSPageRule) {
        if (countsOnSheets(rule)) return true;
        continue;
      }
      if (
        rule instanceof CSSStyleRule &&
        countsInStyle(rule.style, depth === 0 && rule.selectorText === "body")
      )
        return true;
      if ("cssRules" in rule && rule.cssRules instanceof CSSRuleList) {
        if (countsInRules(rule.cssRules, depth + 1)) return true;
      }
    }
    return false;
  }
  const getAttribute = Element.prototype.getAttribute;
  /** @param {Element} element */
  function countsInAttribute(element) {
    const attribute = Reflect.apply(getAttribute, element, ["style"]);
    if (attribute === null || !(/counter/i.test(attribute) || attribute.includes("\\")))
      return false;
    return !(element instanceof HTMLElement) || countsInStyle(inlineStyle(element), false);
  }

  // Whether any text of a part shows on its sheets, as laid out for print: a text node with an area on
  // the page that is neither hidden nor transparent. Text that is there but not shown (display: none,
  // visibility: hidden, no area) would leave the part's sheets with nothing but the running texts.
  const createRange = Document.prototype.createRange;
  const checkVisibility = Element.prototype.checkVisibility;
  /** @param {Text} node */
  function shown(node) {
    if (data(node).trim() === "") return false;
    const parent = parentElement(node);
    if (parent === null) return false;
    /** @type {Range} */
    const range = Reflect.apply(createRange, document, []);
    range.selectNodeContents(node);
    if (!Array.from(range.getClientRects()).some((rect) => rect.width > 0 && rect.height > 0))
      return false;
    if (typeof checkVisibility === "function")
      return Reflect.apply(checkVisibility, parent, [
        { opacityProperty: true, visibilityProperty: true, contentVisibilityAuto: true },
      ]);
    return computed(parent).getPropertyValue("visibility") === "visible";
  }
  /** @param {HTMLElement[]} elements */
  function showsText(elements) {
    /** @type {Node[]} */
    const stack = [...elements].reverse();
    while (stack.length > 0) {
      const node = /** @type {Node} */ (stack.pop());
      if (nodeType(node) === Node.TEXT_NODE) {
        if (shown(/** @type {Text} */ (node))) return true;
      } else if (isElement(node)) {
        const inside = Array.from(childNodes(node));
        for (let i = inside.length - 1; i >= 0; --i) stack.push(inside[i]);
      }
    }
    return false;
  }

  /** @returns {Plan | null} */
  function plan() {
    const body = bodyOf(document);
    const root = rootOf(document);
    if (body === null || root === null || tagName(body) !== "BODY" || parentElement(body) !== root)
      return null;
    // Down from the body while one child holds most of the document and there are few children.
    /** @type {HTMLElement} */
    let box = body;
    for (let depth = 0; ; ++depth) {
      if (depth > deepest) return null;
      let biggest = null;
      let most = 0;
      const inside = elementChildren(box);
      for (const child of inside) {
        const n = size(child);
        if (n > most) [biggest, most] = [child, n];
      }
      if (biggest === null || inside.length > 64 || most * 2 <= size(box)) break;
      if (!(biggest instanceof HTMLElement)) return null;
      box = biggest;
    }
    // The box's ancestors below the body, nearest first; each must be an element of the page's own.
    /** @type {HTMLElement[]} */
    const chain = [];
    for (let node = box; node !== body;) {
      if (chain.length > deepest) return null;
      chain.push(node);
      const parent = parentElement(node);
      if (parent === null) return null;
      node = parent;
    }
    // Parts hold whole children of the box; only elements and what is ignorable may stand between
    // them, and beside the box's ancestors.
    if (!Array.from(childNodes(box)).every((node) => isElement(node) || ignorable(node)))
      return null;
    for (const node of chain) {
      const parent = parentElement(node);
      if (parent === null) return null;
      for (const sibling of Array.from(childNodes(parent)))
        if (sibling !== node && !isElement(sibling) && !ignorable(sibling)) return null;
    }
    const all = elementChildren(box);
    if (!all.every((child) => child instanceof HTMLElement)) return null;
    const kids = /** @type {HTMLElement[]} */ (all);
    const wanted = Math.min(32, Math.ceil(size(root) / budget));
    if (wanted < 2 || kids.length < 2) return null;

    // The box, its ancestors, the body and the root: none a list or table, none generating content,
    // hosting a shadow tree or slotted into one, none laying out its children other than down the
    // sheets.
    /** @type {HTMLElement[]} */
    const around = [...chain, body];
    if (root instanceof HTMLElement) around.push(root);
    for (const element of around) {
      if (listOrTable(element) || generates(element) || inShadow(element)) return null;
      const inside = elementChildren(element).filter((child) => child instanceof HTMLElement);
      if (rearranges(element, /** @type {HTMLElement[]} */ (inside))) return null;
    }
    // The children that are cut between: none a list item, floated, fixed or placed against the box,
    // or slotted, and laid out in their order.
    const boundsOf = Element.prototype.getBoundingClientRect;
    let above = -Infinity;
    for (const child of kids) {
      const style = computed(child);
      if (
        style.getPropertyValue("display").includes("list-item") ||
        style.getPropertyValue("float") !== "none" ||
        ["fixed", "absolute"].includes(style.getPropertyValue("position")) ||
        assignedSlotOf(child) !== null
      )
        return null;
      // A child that begins above the one before it, and ends where that one begins, was moved up.
      /** @type {DOMRect} */
      const rect = Reflect.apply(boundsOf, child, []);
      if (rect.width === 0 && rect.height === 0) continue;
      if (rect.top < above - 0.5 && rect.bottom <= above + 0.5) return null;
      above = rect.top;
    }
    // No counter of the document's own, in its stylesheets or its style attributes.
    const sheets = Array.from(styleSheetsOf(document));
    if (adopted?.get !== undefined) sheets.push(...Reflect.apply(adopted.get, document, []));
    for (const sheet of sheets)
      if (sheet instanceof CSSStyleSheet && countsInRules(sheet.cssRules)) return null;
    // Nothing fixed but what stands beside the box's ancestors, which every part keeps.
    /** @type {Set<Element>} */
    const kept = new Set();
    for (const node of chain) {
      const parent = parentElement(node);
      if (parent === null) return null;
      for (const sibling of elementChildren(parent))
        if (sibling !== node && onEverySheet(sibling)) kept.add(sibling);
    }
    const every = Reflect.apply(allElements, root, ["*"]);
    for (let i = 0; i < every.length; ++i) {
      const element = every[i];
      if (countsInAttribute(element)) return null;
      if (onEverySheet(element)) {
        let node = element;
        for (let up = 0; !kept.has(node); ++up) {
          const parent = parentElement(node);
          if (parent === null || up > deepest) return null;
          node = parent;
        }
      }
    }

    // A part may begin after a forced page break, or where a run of like children (the same element
    // and classes: one finding card after another) goes on; nowhere else. Where the whole print breaks
    // the sheet anyway, a part reads as the whole print does.
    const breaks = kids.map(
      (child, i) =>
        i > 0 &&
        (forced(computed(kids[i - 1]).getPropertyValue("break-after")) ||
          forced(computed(child).getPropertyValue("break-before"))),
    );
    const allowed = kids.map((child, i) => {
      if (i === 0) return false;
      if (breaks[i]) return true;
      const before = kids[i - 1];
      return (
        tagName(before) === tagName(child) &&
        className(child) !== "" &&
        className(before) === className(child)
      );
    });
    const weights = kids.map(size);
    /** @type {number[]} */
    const starts = [];
    let sum = 0;
    for (const weight of weights) {
      starts.push(sum);
      sum += weight;
    }
    // Each cut as near as it may be to an even share, at a forced break if one lies within half a share
    // of it, and no part under half of one.
    const least = sum / wanted / 2;
    /** @type {number[]} */
    const cuts = [];
    for (let j = 1; j < wanted; ++j) {
      const target = (j * sum) / wanted;
      const after = cuts.length > 0 ? starts[cuts[cuts.length - 1]] : 0;
      let best = -1;
      let bestBreak = -1;
      /** @param {number} i @param {number} than */
      const nearer = (i, than) =>
        than < 0 || Math.abs(starts[i] - target) < Math.abs(starts[than] - target);
      for (let i = 1; i < kids.length; ++i) {
        if (!allowed[i] || starts[i] - after < least || sum - starts[i] < least) continue;
        if (nearer(i, best)) best = i;
        if (breaks[i] && Math.abs(starts[i] - target) <= least && nearer(i, bestBreak))
          bestBreak = i;
      }
      if (bestBreak > 0) best = bestBreak;
      if (best > 0) cuts.push(best);
    }
    if (cuts.length === 0) return null;
    // Every part must show text of its own: a part of nothing shown would still print a sheet that
    // the whole document does not have.
    for (let p = 0; p <= cuts.length; ++p) {
      const from = p === 0 ? 0 : cuts[p - 1];
      const to = p === cuts.length ? kids.length : cuts[p];
      if (!showsText(kids.slice(from, to))) return null;
    }
    return { box, chain, children: kids, cuts, changes: [], sheet: null };
  }

  // Every @page rule for the first sheet, in a sheet of the document and the groups inside it. After
  // the first part none of them applies: in the whole print the first sheet is the first part's.
  /** @param {CSSStyleSheet | CSSGroupingRule} container */
  function dropFirstPageRules(container, depth = 0) {
    if (depth > 8) return;
    const rules = container.cssRules;
    for (let i = rules.length - 1; i >= 0; --i) {
      const rule = rules[i];
      if (rule instanceof CSSPageRule) {
        if (rule.selectorText.includes(":first")) container.deleteRule(i);
      } else if (rule instanceof CSSGroupingRule) dropFirstPageRules(rule, depth + 1);
    }
  }

  /** @type {Record<string, Plan | null>} */
  const store = /** @type {any} */ (window);
  if (part < 0) {
    store[key] = plan();
    const found = store[key];
    return found === null ? 1 : found.cuts.length + 1;
  }
  const p = store[key];
  if (p === null || p === undefined) throw new Error("the document was not looked over");
  const parts = p.cuts.length + 1;
  if (part >= parts) throw new Error("no such part");
  const from = part === 0 ? 0 : p.cuts[part - 1];
  const to = part === parts - 1 ? p.children.length : p.cuts[part];
  // The previous part's changes undone, newest first.
  for (const change of p.changes.reverse())
    inlineStyle(change.element).setProperty(change.name, change.value, change.priority);
  p.changes = [];
  /** @param {HTMLElement} element @param {string} name @param {string} value */
  const set = (element, name, value) => {
    const style = inlineStyle(element);
    p.changes.push({
      element,
      name,
      value: style.getPropertyValue(name),
      priority: style.getPropertyPriority(name),
    });
    style.setProperty(name, value, "important");
  };
  p.children.forEach((child, i) => {
    if (i < from || i >= to) set(child, "display", "none");
  });
  // What comes before the box belongs to the first part, what comes after it to the last, the body's
  // own children as well; only what is fixed (printed on every sheet) is in every part. The box and its
  // ancestors lose their top edge after a cut and their bottom edge before one, and so do the children
  // beside the cut: a break takes margins, padding and borders there.
  for (const node of p.chain) {
    const parent = parentElement(node);
    if (parent === null) throw new Error("the document changed");
    let before = true;
    for (const sibling of elementChildren(parent)) {
      if (sibling === node) before = false;
      else if (
        (before ? part > 0 : part < parts - 1) &&
        sibling instanceof HTMLElement &&
        !onEverySheet(sibling)
      )
        set(sibling, "display", "none");
    }
    if (part > 0) {
      for (const name of ["margin-top", "padding-top", "border-top-width"]) set(node, name, "0");
      set(node, "break-before", "auto");
    }
    if (part < parts - 1) {
      for (const name of ["margin-bottom", "padding-bottom", "border-bottom-width"])
        set(node, name, "0");
      set(node, "break-after", "auto");
    }
  }
  if (part > 0) set(p.children[from], "margin-top", "0");
  if (part < parts - 1) set(p.children[to - 1], "margin-bottom", "0");
  // The first sheet of the first part is the cover, laid out by the document's rules for a first sheet;
  // a later part's first sheet is an ordinary one, counting on from the sheets before it.
  if (part > 0) {
    if (p.sheet === null) {
      for (const sheet of Array.from(styleSheetsOf(document)))
        if (sheet instanceof CSSStyleSheet) dropFirstPageRules(sheet);
      if (adopted?.get === undefined || adopted.set === undefined)
        throw new Error("no adopted style sheets");
      p.sheet = new CSSStyleSheet();
      Reflect.apply(adopted.set, document, [
        [...Reflect.apply(adopted.get, document, []), p.sheet],
      ]);
    }
    p.sheet.replaceSync(`@page :first { counter-increment: orvanta-pg ${counted + 1}; }`);
  }
  return parts;
}
