import { escapeHtml } from "./html";

// The long texts of a Nessus finding (description, solution) are written for a terminal: paragraphs
// apart by blank lines, list lines that start with "-", "*" or a number, and lines wrapped by the
// scanner, whose line break has become a run of spaces in the middle of a sentence ("handling of
// string"). The reports and the e-mails lay them out the same way, as written: the paragraphs and
// list lines kept, each run of white space inside a line folded into one space, and an indented line
// under a list line joined to it as the rest of that item.

// `joined`: the block follows the one before without a blank line between them.
export type NessusTextBlock = { joined?: true } & (
  { kind: "lines"; lines: string[] } | { kind: "list"; items: { marker: string; text: string }[] }
);

const listLine = /^\s*([-*•]|\d{1,3}[.)])\s+(\S.*)$/;

const folded = (line: string) => line.replace(/\s+/g, " ").trim();
const numbered = (marker: string) => /\d/.test(marker);

export function nessusTextBlocks(text: string): NessusTextBlock[] {
  const blocks: NessusTextBlock[] = [];
  const last = () => blocks[blocks.length - 1];
  for (const paragraph of text.replace(/\r\n?/g, "\n").split(/\n[ \t]*\n/)) {
    // A new paragraph starts a new group of lines; list lines apart by blank lines still make one list.
    let inParagraph = false;
    let afterItem = false;
    for (const line of paragraph.split("\n")) {
      if (line.trim() === "") continue;
      const item = listLine.exec(line);
      const block = last();
      const joined = inParagraph ? ({ joined: true } as const) : {};
      if (item) {
        const entry = { marker: item[1], text: folded(item[2]) };
        const list =
          block?.kind === "list" &&
          (afterItem || !inParagraph) &&
          numbered(block.items[0].marker) === numbered(entry.marker)
            ? block
            : null;
        if (list) list.items.push(entry);
        else blocks.push({ kind: "list", items: [entry], ...joined });
        afterItem = true;
      } else if (afterItem && block?.kind === "list" && /^\s/.test(line)) {
        const entry = block.items[block.items.length - 1];
        entry.text = `${entry.text} ${folded(line)}`;
      } else {
        if (inParagraph && block?.kind === "lines") block.lines.push(folded(line));
        else blocks.push({ kind: "lines", lines: [folded(line)], ...joined });
        afterItem = false;
      }
      inParagraph = true;
    }
  }
  return blocks;
}

// The blocks as HTML: a paragraph per group of lines (its lines apart by <br>), a list per group of
// list lines, numbered when its first marker is a number. Every text is escaped; the inline styles
// give the spacing, so that the same markup reads alike in a report and in a mail client.
export function nessusTextHtml(text: string): string {
  return nessusTextBlocks(text)
    .map((block) => {
      if (block.kind === "lines")
        return `<p style="margin:0 0 8px">${block.lines.map(escapeHtml).join("<br>")}</p>`;
      const first = Number.parseInt(block.items[0].marker, 10);
      const items = block.items.map((item) => `<li>${escapeHtml(item.text)}</li>`).join("");
      return Number.isNaN(first)
        ? `<ul style="margin:0 0 8px;padding-left:20px">${items}</ul>`
        : `<ol start="${first}" style="margin:0 0 8px;padding-left:24px">${items}</ol>`;
    })
    .join("");
}

// The blocks as plain text: the paragraphs apart by an empty line as they were, each list line with
// its marker under a two-space indent.
export function nessusTextPlain(text: string): string {
  return nessusTextBlocks(text)
    .map(
      (block, i) =>
        (i === 0 ? "" : block.joined ? "\n" : "\n\n") +
        (block.kind === "lines"
          ? block.lines.join("\n")
          : block.items.map((item) => `  ${item.marker} ${item.text}`).join("\n")),
    )
    .join("");
}
