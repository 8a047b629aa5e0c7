#include "pdf/print_parts.hpp"

namespace orvanta {
namespace {

// Called with (elements per part, part, numbered sheets before it). What it finds on the first call is
// kept on the page's window for the later ones; the document's own scripts never run to see it.
constexpr char const* parts_script = R"JS((function (budget, part, counted) {
  "use strict";
  const forced = (value) => ["page", "always", "left", "right", "recto", "verso"].includes(value);
  const blank = (node) => node.nodeType === Node.TEXT_NODE && node.data.trim() === "";
  const size = (element) => element.getElementsByTagName("*").length + 1;

  const isFirstPageRule = (rule) => rule instanceof CSSPageRule && rule.selectorText === ":first";

  function plan() {
    const sheet = document.getElementById("orvanta-print-css")?.sheet;
    if (!document.body || !sheet) return null;
    const first = [...sheet.cssRules].findLastIndex(isFirstPageRule);
    if (first < 0) return null;
    // Down from the body while one child holds most of the document and there are few children.
    let box = document.body;
    for (;;) {
      let biggest = null;
      let most = 0;
      for (const child of box.children) {
        const n = size(child);
        if (n > most) [biggest, most] = [child, n];
      }
      if (biggest === null || box.children.length > 64 || most * 2 <= size(box)) break;
      box = biggest;
    }
    // Parts hold whole children of the box; only elements and white space may stand between them,
    // and beside the box's ancestors below the body.
    if (![...box.childNodes].every((node) => node.nodeType === Node.ELEMENT_NODE || blank(node))) return null;
    const chain = [];
    for (let node = box; node !== document.body; node = node.parentElement) chain.push(node);
    for (const node of chain)
      for (const sibling of node.parentElement.childNodes)
        if (sibling !== node && sibling.nodeType !== Node.ELEMENT_NODE && !blank(sibling)) return null;
    const children = [...box.children];
    const wanted = Math.min(32, Math.ceil(size(document.documentElement) / budget));
    if (wanted < 2 || children.length < 2) return null;
    // A part may begin after a forced page break, or where a run of like children (the same element
    // and classes: one finding card after another) goes on; nowhere else.
    const allowed = children.map((child, i) => {
      if (i === 0) return false;
      const before = children[i - 1];
      if (forced(getComputedStyle(before).breakAfter) || forced(getComputedStyle(child).breakBefore)) return true;
      return before.tagName === child.tagName && child.className !== "" && before.className === child.className;
    });
    const weights = children.map(size);
    const starts = [];
    let sum = 0;
    for (const weight of weights) {
      starts.push(sum);
      sum += weight;
    }
    // Each cut as near as it may be to an even share, and no part under half of one.
    const least = sum / wanted / 2;
    const cuts = [];
    for (let j = 1; j < wanted; ++j) {
      const target = (j * sum) / wanted;
      const after = cuts.length > 0 ? starts[cuts[cuts.length - 1]] : 0;
      let best = -1;
      for (let i = 1; i < children.length; ++i)
        if (allowed[i] && starts[i] - after >= least && sum - starts[i] >= least &&
            (best < 0 || Math.abs(starts[i] - target) < Math.abs(starts[best] - target)))
          best = i;
      if (best > 0) cuts.push(best);
    }
    if (cuts.length === 0) return null;
    return { sheet, firstRule: sheet.cssRules[first].cssText, box, chain, children, cuts, changes: [] };
  }

  if (part < 0) {
    window.orvantaParts = plan();
    return window.orvantaParts === null ? 1 : window.orvantaParts.cuts.length + 1;
  }
  const p = window.orvantaParts;
  const parts = p.cuts.length + 1;
  const from = part === 0 ? 0 : p.cuts[part - 1];
  const to = part === parts - 1 ? p.children.length : p.cuts[part];
  // The previous part's changes undone, newest first.
  for (const change of p.changes.reverse())
    change.element.style.setProperty(change.name, change.value, change.priority);
  p.changes = [];
  const set = (element, name, value) => {
    const style = element.style;
    p.changes.push({ element, name, value: style.getPropertyValue(name), priority: style.getPropertyPriority(name) });
    style.setProperty(name, value, "important");
  };
  p.children.forEach((child, i) => {
    if (i < from || i >= to) set(child, "display", "none");
  });
  // What comes before the box belongs to the first part, what comes after it to the last; what the
  // body itself holds (the hidden running texts, a watermark) is in every part. The box and its
  // ancestors lose their top edge after a cut and their bottom edge before one, and so do the children
  // beside the cut: a break takes margins, padding and borders there.
  for (const node of p.chain) {
    if (node.parentElement !== document.body) {
      let before = true;
      for (const sibling of node.parentElement.children) {
        if (sibling === node) before = false;
        else if (before ? part > 0 : part < parts - 1) set(sibling, "display", "none");
      }
    }
    if (part > 0) {
      for (const name of ["margin-top", "padding-top", "border-top-width"]) set(node, name, "0");
      set(node, "break-before", "auto");
    }
    if (part < parts - 1) {
      for (const name of ["margin-bottom", "padding-bottom", "border-bottom-width"]) set(node, name, "0");
      set(node, "break-after", "auto");
    }
  }
  if (part > 0) set(p.children[from], "margin-top", "0");
  if (part < parts - 1) set(p.children[to - 1], "margin-bottom", "0");
  // The first sheet of the first part is the cover, which does not count; a later part counts on from
  // the sheets before it.
  for (let i = p.sheet.cssRules.length - 1; i >= 0; --i)
    if (isFirstPageRule(p.sheet.cssRules[i])) p.sheet.deleteRule(i);
  p.sheet.insertRule(
    part === 0 ? p.firstRule : `@page :first { counter-increment: orvanta-pg ${counted + 1}; }`,
    p.sheet.cssRules.length,
  );
  return parts;
}))JS";

} // namespace

std::string print_parts_expression(std::size_t elements_per_part, int part, std::uint64_t counted)
{
    return std::string(parts_script) + "(" + std::to_string(elements_per_part) + "," + std::to_string(part) +
           "," + std::to_string(counted) + ")";
}

} // namespace orvanta
