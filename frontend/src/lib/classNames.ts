import { extendTailwindMerge } from "tailwind-merge";

// The names of the theme's own sizes, corners and shadows (styles/tokens.css): the merge must know
// that text-item is a size and text-fg a colour, and that rounded-card and shadow-menu are corners
// and shadows, to tell which classes set the same property.
export const themeScales = {
  text: [
    "badge",
    "caption",
    "detail",
    "body",
    "control",
    "item",
    "section",
    "dialog",
    "heading",
    "step",
    "headline",
    "title",
    "mark",
    "stat",
    "glyph",
  ],
  radius: ["chip", "control", "card", "dialog", "panel"],
  shadow: ["menu", "panel"],
};

const merge = extendTailwindMerge({
  extend: { theme: themeScales },
  // A size of this theme sets no line height, so a size after a leading-* class leaves it in force.
  override: { conflictingClassGroups: { "font-size": [] } },
});

// Joins class names, leaving out the ones that are off. Of two utility classes for the same
// property the later one stays, so a caller's class replaces a component's own whatever order the
// stylesheet holds them in: cx("border-line-strong", "border-fg-muted") is "border-fg-muted".
export function cx(...parts: (string | false | null | undefined)[]): string {
  return merge(parts.filter(Boolean).join(" "));
}
