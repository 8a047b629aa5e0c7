// Every text the page takes from data into a composed HTML document (the notification e-mails, the
// reports) goes through this: the ampersand first, so that no entity is escaped twice.
// Null and undefined give the empty text; numbers their decimal form.
export function escapeHtml(text: string | number | null | undefined): string {
  if (text === null || text === undefined) return "";
  return String(text)
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#039;");
}
