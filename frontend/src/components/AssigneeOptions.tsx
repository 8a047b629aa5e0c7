import type { ClientContact } from "../lib/records";

// The assignee choice that opens the Add Assignee dialog instead of assigning.
export const addAssigneeValue = "__add_new__";

// The options of a select that assigns one of the client's contacts: none, each contact, and last the
// choice that adds a contact.
export function AssigneeOptions({ contacts }: { contacts: ClientContact[] }) {
  return (
    <>
      <option value="">Unassigned</option>
      {contacts.map((contact) => (
        <option key={contact.id} value={contact.id}>
          {contact.name}
        </option>
      ))}
      <option disabled>───────────</option>
      <option value={addAssigneeValue}>+ Add Assignee</option>
    </>
  );
}
