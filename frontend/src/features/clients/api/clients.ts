import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import type { Client, ClientContact } from "../../../lib/records";
import { queryKeys } from "../../../lib/queryKeys";

export const clientsQuery = queryOptions({
  queryKey: queryKeys.clients(),
  queryFn: () => invokeJson("get_clients", {}, "client list"),
});

// The clients that are not deleted. `enabled` holds the read back until the database is unlocked.
export function useClients({ enabled = true }: { enabled?: boolean } = {}) {
  return useQuery({ ...clientsQuery, enabled });
}

// A value the user left empty is sent as null, never as an empty text; anything else as typed.
export function orNull(text: string): string | null {
  return text === "" ? null : text;
}

export interface ClientFields {
  name: string;
  shortName: string;
  contactName: string;
  contactEmail: string;
  ticketSystemEmail: string;
  industry: string;
  notes: string;
}

function clientArgs(fields: ClientFields) {
  return {
    name: fields.name,
    shortName: orNull(fields.shortName),
    contactName: orNull(fields.contactName),
    contactEmail: orNull(fields.contactEmail),
    industry: orNull(fields.industry),
    notes: orNull(fields.notes),
    ticketSystemEmail: orNull(fields.ticketSystemEmail),
  };
}

// Answers the new client's id.
export function createClient(fields: ClientFields): Promise<string> {
  return invoke("create_client", clientArgs(fields));
}

export function updateClient(
  id: string,
  fields: ClientFields & { emailSubjectPrefix: string },
): Promise<Client> {
  return invokeJson(
    "update_client",
    { id, ...clientArgs(fields), emailSubjectPrefix: orNull(fields.emailSubjectPrefix) },
    "client details",
  );
}

export function deleteClient(id: string): Promise<null> {
  return invoke("delete_client", { id });
}

export function saveClientLogo(clientId: string, logoBase64: string): Promise<Client> {
  return invokeJson("save_client_logo", { clientId, logoBase64 }, "client details");
}

export function removeClientLogo(clientId: string): Promise<Client> {
  return invokeJson("remove_client_logo", { clientId }, "client details");
}

// The contacts of a client, by name; waits while the id is empty.
export function useClientContacts(clientId: string) {
  return useQuery({
    queryKey: queryKeys.contacts(clientId),
    queryFn: () => invokeJson("get_client_contacts", { clientId }, "client contacts"),
    enabled: clientId !== "",
  });
}

export interface ContactFields {
  name: string;
  email: string;
  role: string;
  phone: string;
}

function contactArgs(fields: ContactFields) {
  return {
    name: fields.name,
    email: orNull(fields.email),
    role: orNull(fields.role),
    phone: orNull(fields.phone),
  };
}

export function createClientContact(
  clientId: string,
  fields: ContactFields,
): Promise<ClientContact> {
  return invokeJson(
    "create_client_contact",
    { clientId, ...contactArgs(fields) },
    "client contact",
  );
}

export function updateClientContact(id: string, fields: ContactFields): Promise<ClientContact> {
  return invokeJson("update_client_contact", { id, ...contactArgs(fields) }, "client contact");
}

export function deleteClientContact(id: string): Promise<null> {
  return invoke("delete_client_contact", { id });
}
