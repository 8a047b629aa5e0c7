// Every text the page takes from data into a composed HTML document (the notification e-mails, the
// reports) goes through this: the ampersand first, so that no entity is escaped twice.
// Null and undefined give the empty text; numbers their decimal form.
//
// A stored text may carry characters that a browser draws as an empty box or as nothing at all, so
// that the words on either side run together: a control character (C0 but the tab, the line feed and
// the carriage return, which the documents' white space already handles; DEL; C1) prints as a space,
// and a line or paragraph separator (and NEL) as a line break. A word longer than `longestWholeWord`
// characters (a URL, a hash, a blob) gets a break opportunity every few characters, so that it can
// break inside a column narrower than itself while every shorter word stays whole: a table's automatic
// layout gives a column at least its longest unbreakable piece, so a word that breaks anywhere would let
// the short words beside it be squeezed and broken too. 24 characters hold an address, a host name, a
// date, an id, and are as much as the documents' widest tables hold in every field at once.
export function escapeHtml(text: string | number | null | undefined): string {
  return printable(text)
    .split(lineSeparators)
    .map((line) =>
      line
        .split(longWord)
        .map((part, at) => (at % 2 === 1 ? breakableWord(part) : escapeMarkup(part)))
        .join(""),
    )
    .join("<br>");
}

// The same escaping without the long words' break opportunities, for the notification e-mails: a
// ticket system that reads their HTML as text, or links the addresses in it, gets each word as stored.
export function escapeHtmlWholeWords(text: string | number | null | undefined): string {
  return printable(text).split(lineSeparators).map(escapeMarkup).join("<br>");
}

// The same escaping for an attribute's value or a document's title, where no markup may go: a line or
// paragraph separator is a space there, and a long word stays as it is.
export function escapeHtmlAttribute(text: string | number | null | undefined): string {
  return escapeMarkup(printable(text).replace(lineSeparators, " "));
}

export const longestWholeWord = 24;
const longWordPiece = 8;

// eslint-disable-next-line no-control-regex
const controlCharacters = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u0084\u0086-\u009F]/g;
const lineSeparators = /[\u0085\u2028\u2029]/;
// Split by it, a line gives its long words at the odd places.
const longWord = new RegExp(`(\\S{${longestWholeWord + 1},})`, "u");
// No opportunity before a mark that combines with the character before it, nor around a joiner.
const joiners = new Set(["\u200C", "\u200D"]);
const joinsBefore = (point: string) => /\p{M}/u.test(point) || joiners.has(point);

function printable(text: string | number | null | undefined): string {
  if (text === null || text === undefined) return "";
  return String(text).replace(controlCharacters, " ");
}

function escapeMarkup(text: string): string {
  return text
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#039;");
}

// A long word, escaped, with an opportunity after every few characters (never inside a character,
// nor before a mark that joins the one before it).
function breakableWord(word: string): string {
  const points = Array.from(word);
  const pieces: string[] = [];
  let piece = "";
  let length = 0; // in characters, not UTF-16 units
  for (const [at, point] of points.entries()) {
    if (length >= longWordPiece && !joinsBefore(point) && !joiners.has(points[at - 1]!)) {
      pieces.push(piece);
      piece = "";
      length = 0;
    }
    piece += point;
    length += 1;
  }
  pieces.push(piece);
  return pieces.map(escapeMarkup).join("<wbr>");
}
