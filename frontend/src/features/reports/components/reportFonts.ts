// The fonts the report documents name, carried into the preview's document as data: URLs (Latin
// subset, the weights the documents use): the document may load nothing from outside itself, so a
// font it names shows only when it travels inside it. The PDF printer adds the same faces.

import sans400 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-400-normal.woff2?inline";
import sans500 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-500-normal.woff2?inline";
import sans600 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-600-normal.woff2?inline";
import sans700 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-700-normal.woff2?inline";
import mono400 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2?inline";
import mono600 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-600-normal.woff2?inline";
import mono700 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-700-normal.woff2?inline";

export const reportFontFaces: readonly { family: string; weight: number; url: string }[] = [
  { family: "IBM Plex Sans", weight: 400, url: sans400 },
  { family: "IBM Plex Sans", weight: 500, url: sans500 },
  { family: "IBM Plex Sans", weight: 600, url: sans600 },
  { family: "IBM Plex Sans", weight: 700, url: sans700 },
  { family: "IBM Plex Mono", weight: 400, url: mono400 },
  { family: "IBM Plex Mono", weight: 600, url: mono600 },
  { family: "IBM Plex Mono", weight: 700, url: mono700 },
];

export const reportFontStyle =
  '<style id="orvanta-report-fonts">' +
  reportFontFaces
    .map(
      (face) =>
        `@font-face { font-family: '${face.family}'; font-style: normal; font-weight: ${face.weight}; ` +
        `font-display: swap; src: url(${face.url}) format('woff2'); }`,
    )
    .join("\n") +
  "</style>";
