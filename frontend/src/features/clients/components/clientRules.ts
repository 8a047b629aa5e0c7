import type { Client } from "../../../lib/records";
import type { ClientFields } from "../api/clients";

export type ClientsLayout = "card" | "list";

// The layout chosen on this visit wins; otherwise only a stored "list" gives the table.
export function effectiveLayout(
  chosen: ClientsLayout | null,
  stored: string | undefined,
): ClientsLayout {
  return chosen ?? (stored === "list" ? "list" : "card");
}

// A name of blanks only is no name; a name with blanks around it is kept as typed.
export function isBlank(text: string): boolean {
  return text.trim() === "";
}

export const emptyClientFields: ClientFields & { emailSubjectPrefix: string } = {
  name: "",
  shortName: "",
  contactName: "",
  contactEmail: "",
  ticketSystemEmail: "",
  emailSubjectPrefix: "",
  industry: "",
  notes: "",
};

// The edit form starts from the stored values, a missing one as an empty field.
export function fieldsOf(client: Client): ClientFields & { emailSubjectPrefix: string } {
  return {
    name: client.name,
    shortName: client.shortName ?? "",
    contactName: client.contactName ?? "",
    contactEmail: client.contactEmail ?? "",
    ticketSystemEmail: client.ticketSystemEmail ?? "",
    emailSubjectPrefix: client.emailSubjectPrefix ?? "",
    industry: client.industry ?? "",
    notes: client.notes ?? "",
  };
}

// "1 client", "3 clients"; nothing yet (or not loaded) reads "No clients yet".
export function countLine(count: number, noun: string): string {
  if (count === 0) return `No ${noun}s yet`;
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

// A created time (RFC 3339) as the web view's local date.
export function localDate(timestamp: string): string {
  return new Date(timestamp).toLocaleDateString();
}
