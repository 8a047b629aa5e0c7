import {
  queryOptions,
  useMutation,
  useQuery,
  useQueryClient,
  type QueryClient,
} from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { markStale, useListedRecord } from "../../../lib/queryClient";
import type { Client, ClientContact } from "../../../lib/records";

export const clientKeys = {
  all: ["clients"] as const,
  list: () => [...clientKeys.all, "list"] as const,
  contacts: (clientId: string) => [...clientKeys.all, "contacts", clientId] as const,
};

// The clients that are not deleted, read fresh (the dashboard's rows open one at the click).
export function getClients(): Promise<Client[]> {
  return invokeJson("get_clients", {}, "client list");
}

export const clientsQuery = queryOptions({ queryKey: clientKeys.list(), queryFn: getClients });

// After a client was created, edited or given a logo: the list is read again.
export function markClientsStale(client: QueryClient): Promise<void> {
  return markStale(client, [clientKeys.list()]);
}

// After a client was edited or given or cleared a logo: the back end's answer stands in the list at
// once (a page that names the client shows it without waiting), and the list is read again.
export function markClientWritten(client: QueryClient, written: Client): Promise<void> {
  client.setQueryData<Client[]>(clientKeys.list(), (list) =>
    list?.map((listed) => (listed.id === written.id ? written : listed)),
  );
  return markClientsStale(client);
}

// After a contact of the client was created, edited or deleted.
export function markContactsStale(client: QueryClient, clientId: string): Promise<void> {
  return markStale(client, [clientKeys.contacts(clientId)]);
}

// The clients that are not deleted. `enabled` holds the read back until the database is unlocked.
export function useClients({ enabled = true }: { enabled?: boolean } = {}) {
  return useQuery({ ...clientsQuery, enabled });
}

const listedClient = (list: Client[], id: string) => list.find((c) => c.id === id) ?? null;

// A client picked earlier, as it is stored now: a logo or details written since the pick are shown.
export function useStoredClient(picked: Client | null): Client | null {
  return useListedRecord(clientsQuery, picked);
}

// The client as it is stored at this moment, read afresh: for a report, whose cover and header
// carry its logo. Null when it is no longer listed.
export async function readStoredClient(client: QueryClient, id: string): Promise<Client | null> {
  return listedClient(await client.fetchQuery(clientsQuery), id);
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

// The contacts of a client, by name: the client page's list and the assignees a finding can have.
// Waits while no client is chosen.
export function useClientContacts(clientId: string | null) {
  return useQuery({
    queryKey: clientKeys.contacts(clientId ?? ""),
    queryFn: () => invokeJson("get_client_contacts", { clientId: clientId! }, "client contacts"),
    enabled: clientId !== null && clientId !== "",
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

// `what` names the record in the error shown when the answer is not JSON.
export function createClientContact(
  clientId: string,
  fields: ContactFields,
  what = "client contact",
): Promise<ClientContact> {
  return invokeJson("create_client_contact", { clientId, ...contactArgs(fields) }, what);
}

// A contact made from a finding's assignee choice: a name, an e-mail and a role, no phone.
export function useCreateAssignee(clientId: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (fields: Omit<ContactFields, "phone">): Promise<ClientContact> =>
      createClientContact(clientId, { ...fields, phone: "" }, "client contacts"),
    onSuccess: () => markContactsStale(client, clientId),
  });
}

export function updateClientContact(id: string, fields: ContactFields): Promise<ClientContact> {
  return invokeJson("update_client_contact", { id, ...contactArgs(fields) }, "client contact");
}

export function deleteClientContact(id: string): Promise<null> {
  return invoke("delete_client_contact", { id });
}
