// Every text the page takes from data into a composed HTML document (the notification e-mails, the
// reports) goes through this: the ampersand first, so that no entity is escaped twice.
export function escapeHtml(text: string): string {
  return text
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#039;");
}
