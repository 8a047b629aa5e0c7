import { escapeHtml } from "./html";

// The long texts of a Nessus finding (description, solution) are written for a terminal: paragraphs
// apart by blank lines, list lines that start with "-", "*" or a number, and lines wrapped by the
// scanner at about 70 columns, either with a line break or with the break turned into a run of
// spaces in the middle of a sentence ("handling of     string"). The reports and the e-mails lay
// them out the same way, as written: the paragraphs and list lines kept, and a wrapped line's break
// and indent folded into one space, so that a paragraph flows as one text and a list line that runs
// on stays one item.

// `joined`: the block follows the one before without a blank line between them (a list right under
// the line that introduces it).
export type NessusTextBlock = { joined?: true } & (
  { kind: "paragraph"; text: string } | { kind: "list"; items: { marker: string; text: string }[] }
);

const listLine = /^\s*([-*•]|\d{1,3}[.)])\s+(\S.*)$/;

const folded = (line: string) => line.replace(/\s+/g, " ").trim();
const numbered = (marker: string) => /\d/.test(marker);

export function nessusTextBlocks(text: string): NessusTextBlock[] {
  const blocks: NessusTextBlock[] = [];
  for (const paragraph of text.replace(/\r\n?/g, "\n").split(/\n[ \t]*\n/)) {
    // Within one paragraph a line goes on with the block before it; list lines apart by blank lines
    // still make one list.
    let inParagraph = false;
    for (const line of paragraph.split("\n")) {
      if (line.trim() === "") continue;
      const block = blocks[blocks.length - 1];
      const joined = inParagraph ? ({ joined: true } as const) : {};
      const item = listLine.exec(line);
      if (item) {
        const entry = { marker: item[1], text: folded(item[2]) };
        if (block?.kind === "list" && numbered(block.items[0].marker) === numbered(entry.marker))
          block.items.push(entry);
        else blocks.push({ kind: "list", items: [entry], ...joined });
      } else if (inParagraph && block?.kind === "list" && /^\s/.test(line)) {
        const entry = block.items[block.items.length - 1];
        entry.text = `${entry.text} ${folded(line)}`;
      } else if (inParagraph && block?.kind === "paragraph") {
        block.text = `${block.text} ${folded(line)}`;
      } else {
        blocks.push({ kind: "paragraph", text: folded(line), ...joined });
      }
      inParagraph = true;
    }
  }
  return blocks;
}

// The blocks as HTML: a <p> per paragraph, a list per run of list lines, numbered when its first
// marker is a number. Every text is escaped; the inline styles give the spacing, so that the same
// markup reads alike in a report and in a mail client.
export function nessusTextHtml(text: string): string {
  return nessusTextBlocks(text)
    .map((block) => {
      if (block.kind === "paragraph")
        return `<p style="margin:0 0 8px">${escapeHtml(block.text)}</p>`;
      const first = Number.parseInt(block.items[0].marker, 10);
      const items = block.items.map((item) => `<li>${escapeHtml(item.text)}</li>`).join("");
      return Number.isNaN(first)
        ? `<ul style="margin:0 0 8px;padding-left:20px">${items}</ul>`
        : `<ol start="${first}" style="margin:0 0 8px;padding-left:24px">${items}</ol>`;
    })
    .join("");
}

// The blocks as plain text: a paragraph on one line, the blocks apart by an empty line as they were,
// each list line with its marker under a two-space indent.
export function nessusTextPlain(text: string): string {
  return nessusTextBlocks(text)
    .map(
      (block, i) =>
        (i === 0 ? "" : block.joined ? "\n" : "\n\n") +
        (block.kind === "paragraph"
          ? block.text
          : block.items.map((item) => `  ${item.marker} ${item.text}`).join("\n")),
    )
    .join("");
}
