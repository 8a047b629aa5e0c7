// Turns the web build (dist/) into a C++ source file holding the program's asset table: every file
// stored as a raw Brotli stream, the script-hash sources that the content security policy grants to
// every HTML page, and a per-page list for inline scripts. Inline <style> and <script> elements of an
// HTML page get a nonce attribute holding the shell's placeholder, which the shell replaces with a
// fresh nonce each time it serves the page.
//
//   node scripts/embed-assets.mjs DIST_DIR OUTPUT_CPP

import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

// Must match the placeholders in src/shell/assets.hpp.
export const styleNoncePlaceholder = "__ORVANTA_STYLE_NONCE__";
export const scriptNoncePlaceholder = "__ORVANTA_SCRIPT_NONCE__";

function hashSource(bytes) {
  return `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
}

function listFiles(root) {
  const files = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const full = join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) files.push(full);
    }
  };
  walk(root);
  return files.map((full) => "/" + relative(root, full).split(sep).join("/")).sort();
}

function hasNonce(attributes) {
  return /\snonce\s*=/i.test(attributes);
}

// Marks the inline style and script elements of a page and collects the hashes of its inline scripts.
export function markInlineElements(html) {
  const inlineScriptHashes = [];
  let marked = html.replace(/<style(\s[^>]*)?>/gi, (tag, attributes = "") =>
    hasNonce(attributes) ? tag : `<style nonce="${styleNoncePlaceholder}"${attributes}>`,
  );
  marked = marked.replace(
    /<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi,
    (element, attributes = "", body) => {
      if (/\ssrc\s*=/i.test(attributes)) return element;
      if (body.length > 0) inlineScriptHashes.push(hashSource(Buffer.from(body, "utf8")));
      if (hasNonce(attributes)) return element;
      return `<script nonce="${scriptNoncePlaceholder}"${attributes}>${body}</script>`;
    },
  );
  return { html: marked, inlineScriptHashes };
}

function compress(bytes, isText) {
  return brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_MODE]: isText
        ? constants.BROTLI_MODE_TEXT
        : constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

function cppString(text) {
  return JSON.stringify(text); // the texts here are plain ASCII paths and hash sources
}

function cppBytes(bytes) {
  const lines = [];
  for (let offset = 0; offset < bytes.length; offset += 24) {
    const chunk = [...bytes.subarray(offset, offset + 24)].map(
      (b) => `0x${b.toString(16).padStart(2, "0")}`,
    );
    lines.push("    " + chunk.join(", ") + ",");
  }
  return lines.join("\n");
}

export function buildAssetTable(distDir) {
  const assets = [];
  const globalHashes = [];
  const pageHashes = [];
  for (const path of listFiles(distDir)) {
    let bytes = readFileSync(join(distDir, ...path.slice(1).split("/")));
    if (path.endsWith(".html")) {
      const { html, inlineScriptHashes } = markInlineElements(bytes.toString("utf8"));
      bytes = Buffer.from(html, "utf8");
      pageHashes.push({ path, sources: inlineScriptHashes });
    } else if (path.endsWith(".js")) {
      globalHashes.push(hashSource(bytes));
    }
    const isText = /\.(html|css|js|json|svg|txt)$/.test(path);
    assets.push({ path, plainSize: bytes.length, stored: compress(bytes, isText) });
  }
  return { assets, globalHashes, pageHashes };
}

export function renderCpp({ assets, globalHashes, pageHashes }) {
  const out = [];
  out.push("// Generated from the web build by frontend/scripts/embed-assets.mjs. Do not edit.");
  out.push('#include "shell/assets.hpp"');
  out.push("");
  out.push("#include <array>");
  out.push("");
  out.push("namespace orvanta {");
  out.push("namespace {");
  out.push("");
  assets.forEach((asset, index) => {
    out.push(`// ${asset.path}: ${asset.plainSize} bytes, ${asset.stored.length} stored`);
    out.push(`constexpr std::uint8_t asset_${index}[] = {`);
    out.push(cppBytes(asset.stored));
    out.push("};");
    out.push("");
  });
  out.push(`constexpr std::array<EmbeddedAsset, ${assets.length}> assets{{`);
  assets.forEach((asset, index) => {
    out.push(`    {${cppString(asset.path)}, asset_${index}, ${asset.plainSize}},`);
  });
  out.push("}};");
  out.push("");
  out.push(`constexpr std::array<std::string_view, ${globalHashes.length}> global_hashes{{`);
  for (const source of globalHashes) out.push(`    ${cppString(source)},`);
  out.push("}};");
  out.push("");
  pageHashes.forEach((page, index) => {
    out.push(
      `constexpr std::array<std::string_view, ${page.sources.length}> page_hashes_${index}{{`,
    );
    for (const source of page.sources) out.push(`    ${cppString(source)},`);
    out.push("}};");
  });
  out.push(`constexpr std::array<PageHashSources, ${pageHashes.length}> page_hashes{{`);
  pageHashes.forEach((page, index) => {
    out.push(`    {${cppString(page.path)}, page_hashes_${index}},`);
  });
  out.push("}};");
  out.push("");
  out.push("} // namespace");
  out.push("");
  out.push("EmbeddedAssetTable const& embedded_asset_table()");
  out.push("{");
  out.push("    static constexpr EmbeddedAssetTable table{assets, global_hashes, page_hashes};");
  out.push("    return table;");
  out.push("}");
  out.push("");
  out.push("} // namespace orvanta");
  out.push("");
  return out.join("\n");
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [distDir, outputCpp] = process.argv.slice(2);
  if (!distDir || !outputCpp) {
    console.error("usage: node scripts/embed-assets.mjs DIST_DIR OUTPUT_CPP");
    process.exit(2);
  }
  const table = buildAssetTable(distDir);
  if (!table.pageHashes.some((page) => page.path === "/index.html")) {
    console.error(`embed-assets: ${distDir} holds no index.html`);
    process.exit(1);
  }
  mkdirSync(dirname(outputCpp), { recursive: true });
  writeFileSync(outputCpp, renderCpp(table));
}
