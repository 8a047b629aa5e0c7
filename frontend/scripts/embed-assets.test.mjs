import { describe, expect, it } from "vitest";
import {
  markInlineElements,
  scriptNoncePlaceholder,
  styleNoncePlaceholder,
} from "./embed-assets.mjs";

describe("markInlineElements", () => {
  it("gives inline styles and scripts the nonce placeholders and hashes inline scripts only", () => {
    const page =
      '<head><style>body{}</style><style media="print">p{}</style>' +
      '<script type="module" crossorigin src="/assets/index.js"></script>' +
      "<script>window.x = 1;</script><script></script></head>";
    const { html, inlineScriptHashes } = markInlineElements(page);
    expect(html).toContain(`<style nonce="${styleNoncePlaceholder}">body{}</style>`);
    expect(html).toContain(`<style nonce="${styleNoncePlaceholder}" media="print">`);
    expect(html).toContain('<script type="module" crossorigin src="/assets/index.js"></script>');
    expect(html).toContain(`<script nonce="${scriptNoncePlaceholder}">window.x = 1;</script>`);
    // sha256("window.x = 1;") in base64; the empty script adds no hash.
    expect(inlineScriptHashes).toEqual(["'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw='"]);
  });

  it("leaves a page without inline elements unchanged", () => {
    const page = '<link rel="stylesheet" href="/a.css"><div id="root"></div>';
    expect(markInlineElements(page)).toEqual({ html: page, inlineScriptHashes: [] });
  });
});
