import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { Button } from "../../../components/Button";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { TextField } from "../../../components/TextField";
import { errorText } from "../../../lib/commands";
import type { ClientContact } from "../../../lib/records";
import {
  createClientContact,
  deleteClientContact,
  markContactsStale,
  updateClientContact,
  useClientContacts,
} from "../api/clients";
import { DialogButtons, FormDialog } from "./FormDialog";
import { isBlank } from "./clientRules";

export function ContactDialog({
  clientId,
  contact,
  onClose,
}: {
  clientId: string;
  contact?: ClientContact;
  onClose: () => void;
}) {
  const queryClient = useQueryClient();
  const [name, setName] = useState(contact?.name ?? "");
  const [email, setEmail] = useState(contact?.email ?? "");
  const [role, setRole] = useState(contact?.role ?? "");
  const [phone, setPhone] = useState(contact?.phone ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    if (isBlank(name)) {
      setError("Name is required");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const fields = { name, email, role, phone };
      if (contact) await updateClientContact(contact.id, fields);
      else await createClientContact(clientId, fields);
      await markContactsStale(queryClient, clientId);
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <FormDialog
      title={contact ? "Edit Contact" : "Add Contact"}
      width="max-w-100"
      onClose={onClose}
    >
      {error && (
        <div
          role="alert"
          className="bg-danger-bg border border-danger-line text-danger-fg rounded-control py-2 px-3 text-control mb-3.5 wrap-anywhere"
        >
          {error}
        </div>
      )}
      <div className="grid grid-cols-1 gap-3.5">
        <TextField
          id="contact-name"
          label="Name"
          required
          autoFocus
          value={name}
          onChange={setName}
          placeholder="Jane Smith"
        />
        <TextField
          id="contact-email"
          label="Email"
          type="email"
          value={email}
          onChange={setEmail}
          placeholder="jane.smith@example.com"
        />
        <div className="grid grid-cols-2 gap-3">
          <TextField
            id="contact-role"
            label="Role"
            value={role}
            onChange={setRole}
            placeholder="IT Manager"
          />
          <TextField
            id="contact-phone"
            label="Phone"
            value={phone}
            onChange={setPhone}
            placeholder="+44 20 7946 0000"
          />
        </div>
      </div>
      <DialogButtons
        busy={busy}
        label={contact ? "Save Changes" : "Add Contact"}
        busyLabel="Saving..."
        onCancel={onClose}
        onSubmit={() => void save()}
      />
    </FormDialog>
  );
}

// What both contact lists hold: the dialog, the contact edited in it and the removal to confirm.
function useContactList(clientId: string) {
  const queryClient = useQueryClient();
  const contacts = useClientContacts(clientId);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editing, setEditing] = useState<ClientContact | undefined>(undefined);
  const [removing, setRemoving] = useState<string | null>(null);
  const [removeError, setRemoveError] = useState<string | null>(null);

  const dialogs = (
    <>
      {dialogOpen && (
        <ContactDialog
          clientId={clientId}
          contact={editing}
          onClose={() => {
            setDialogOpen(false);
            setEditing(undefined);
          }}
        />
      )}
      {removing !== null && (
        <ConfirmDialog
          title="Remove Contact"
          message="Remove this contact? This cannot be undone."
          confirmLabel="Remove"
          error={removeError}
          onCancel={() => {
            setRemoveError(null);
            setRemoving(null);
          }}
          onConfirm={() => {
            setRemoveError(null);
            // A failed removal says why and stays open, to be cancelled or tried again.
            deleteClientContact(removing).then(
              async () => {
                await markContactsStale(queryClient, clientId);
                setRemoving(null);
              },
              (failure: unknown) => setRemoveError(errorText(failure)),
            );
          }}
        />
      )}
    </>
  );

  return {
    // While loading the list reads as empty; a failed read says why in the list's place, where
    // neither "No contacts yet" nor an Add would be true.
    list: contacts.data ?? [],
    failure: contacts.error ? `Failed to load contacts: ${errorText(contacts.error)}` : null,
    add: () => {
      setEditing(undefined);
      setDialogOpen(true);
    },
    edit: (contact: ClientContact) => {
      setEditing(contact);
      setDialogOpen(true);
    },
    remove: (contact: ClientContact) => setRemoving(contact.id),
    dialogs,
  };
}

const caption = "text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary";
const smallButton = "py-1 px-2.5 rounded-control text-detail";

function RowButtons({ onEdit, onRemove }: { onEdit: () => void; onRemove: () => void }) {
  return (
    <div className="flex gap-1.5 shrink-0">
      <Button variant="outline" onClick={onEdit} className={smallButton}>
        Edit
      </Button>
      <Button variant="danger" onClick={onRemove} className={smallButton}>
        Remove
      </Button>
    </div>
  );
}

export function ClientContactsSection({ clientId }: { clientId: string }) {
  const contacts = useContactList(clientId);
  return (
    <section className="bg-surface border border-line rounded-card p-4.5 mb-5">
      <div className="flex items-center justify-between mb-3">
        <div className={caption}>Contacts</div>
        {!contacts.failure && (
          <Button onClick={contacts.add} className="py-1.5 px-3 rounded-control text-body">
            + Add Contact
          </Button>
        )}
      </div>
      {contacts.failure ? (
        <ErrorBanner message={contacts.failure} />
      ) : contacts.list.length === 0 ? (
        <div className="text-control text-fg-secondary">
          No contacts yet. Add contacts to use in triage email notifications.
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-2">
          {contacts.list.map((contact) => (
            <div
              key={contact.id}
              data-testid="contact-row"
              className="flex items-center justify-between gap-3 py-2.5 px-3 bg-page border border-line rounded-control"
            >
              <div className="min-w-0">
                <div className="font-bold text-control">{contact.name}</div>
                <div className="flex flex-wrap gap-x-3 text-body text-fg-secondary">
                  {[contact.role, contact.email, contact.phone].filter(Boolean).map((value, i) => (
                    <span key={i}>{value}</span>
                  ))}
                </div>
              </div>
              <RowButtons
                onEdit={() => contacts.edit(contact)}
                onRemove={() => contacts.remove(contact)}
              />
            </div>
          ))}
        </div>
      )}
      {contacts.dialogs}
    </section>
  );
}

// The compact list inside the edit dialog: the same contacts, as the assignees of triage.
export function EditClientContacts({ clientId }: { clientId: string }) {
  const contacts = useContactList(clientId);
  return (
    <div className="border-t border-line mt-5 pt-4">
      <div className="flex items-center justify-between mb-2.5">
        <div className="text-body font-semibold text-fg-secondary">Contacts / Assignees</div>
        {!contacts.failure && (
          <Button onClick={contacts.add} className="py-1 px-2.5 rounded-control text-detail">
            + Add
          </Button>
        )}
      </div>
      {contacts.failure ? (
        <ErrorBanner message={contacts.failure} />
      ) : contacts.list.length === 0 ? (
        <div className="text-body text-fg-secondary">
          No contacts yet. Add contacts to assign findings during triage.
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-1.5">
          {contacts.list.map((contact) => (
            <div
              key={contact.id}
              className="flex items-center justify-between gap-2 py-1.5 px-2.5 bg-page border border-line rounded-control"
            >
              <div className="min-w-0">
                <div className="text-body font-semibold truncate">{contact.name}</div>
                <div className="text-detail text-fg-secondary truncate">
                  {[contact.role, contact.email].filter(Boolean).join(" · ")}
                </div>
              </div>
              <RowButtons
                onEdit={() => contacts.edit(contact)}
                onRemove={() => contacts.remove(contact)}
              />
            </div>
          ))}
        </div>
      )}
      {contacts.dialogs}
    </div>
  );
}
