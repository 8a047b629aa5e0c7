import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { TextField } from "../../../components/TextField";
import { errorText } from "../../../lib/commands";
import type { Client } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { createClient, markClientWritten, markClientsStale, updateClient } from "../api/clients";
import { emptyClientFields, fieldsOf, isBlank } from "./clientRules";
import { EditClientContacts } from "./Contacts";
import { DialogButtons, FormDialog } from "./FormDialog";

type Fields = typeof emptyClientFields;

// A dialog's write: the name check, the busy flag and the error that keeps the dialog open.
function useSubmit(name: string, write: () => Promise<void>) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async () => {
    if (isBlank(name)) {
      setError("Client name is required");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await write();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };
  return { busy, error, clearError: () => setError(null), submit };
}

function ClientFieldsForm({
  mode,
  fields,
  set,
}: {
  mode: "create" | "edit";
  fields: Fields;
  set: (key: keyof Fields) => (value: string) => void;
}) {
  const create = mode === "create";
  const id = (key: string) => `${mode}-client-${key}`;
  const contact = (
    <>
      <TextField
        id={id("contact-name")}
        label="Contact Name"
        value={fields.contactName}
        onChange={set("contactName")}
        placeholder="Jane Smith"
      />
      <TextField
        id={id("contact-email")}
        label="Client Contact"
        type={create ? "email" : "text"}
        value={fields.contactEmail}
        onChange={set("contactEmail")}
        placeholder="jane.smith@example.com"
      />
    </>
  );
  return (
    <div className="grid grid-cols-1 gap-3.5">
      <TextField
        id={id("name")}
        label="Client Name"
        required
        autoFocus
        value={fields.name}
        onChange={set("name")}
        placeholder="Example Corporation"
      />
      <TextField
        id={id("short-name")}
        label="Short Name"
        value={fields.shortName}
        onChange={set("shortName")}
        placeholder={create ? "Example" : "EXCORP"}
      />
      {create ? contact : <div className="grid grid-cols-2 gap-3">{contact}</div>}
      <TextField
        id={id("ticket-email")}
        label="Ticket System Email"
        type={create ? "email" : "text"}
        value={fields.ticketSystemEmail}
        onChange={set("ticketSystemEmail")}
        placeholder="servicedesk@example.com"
      />
      {!create && (
        <div>
          <TextField
            id={id("subject-prefix")}
            label="Email Subject Prefix"
            value={fields.emailSubjectPrefix}
            onChange={set("emailSubjectPrefix")}
            placeholder="Vulnerability Notification"
          />
          <div className="text-detail text-fg-secondary mt-1.5">
            Appears before the finding title in triage notification emails. Defaults to
            &quot;Vulnerability Notification&quot; if not set.
          </div>
        </div>
      )}
      <TextField
        id={id("industry")}
        label="Industry"
        value={fields.industry}
        onChange={set("industry")}
        placeholder={create ? "Financial Services" : "Finance, Healthcare, etc."}
      />
      <TextField
        id={id("notes")}
        label="Notes"
        rows={3}
        resizable={!create}
        value={fields.notes}
        onChange={set("notes")}
        placeholder={create ? "Any additional notes..." : "Internal notes about this client..."}
      />
    </div>
  );
}

function useFields(initial: Fields) {
  const [fields, setFields] = useState(initial);
  const set = (key: keyof Fields) => (value: string) =>
    setFields((current) => ({ ...current, [key]: value }));
  return { fields, set };
}

export function NewClientDialog({ onClose }: { onClose: () => void }) {
  const queryClient = useQueryClient();
  const { fields, set } = useFields(emptyClientFields);
  const { busy, error, clearError, submit } = useSubmit(fields.name, async () => {
    await createClient(fields);
    await markClientsStale(queryClient);
    onClose();
  });
  return (
    <FormDialog title="New Client" width="max-w-110" onClose={onClose}>
      {error && (
        <div className="mb-3.5">
          <ErrorBanner message={error} onDismiss={clearError} />
        </div>
      )}
      <ClientFieldsForm mode="create" fields={fields} set={set} />
      <DialogButtons
        busy={busy}
        label="Create Client"
        busyLabel="Creating..."
        onCancel={onClose}
        onSubmit={() => void submit()}
      />
    </FormDialog>
  );
}

export function EditClientDialog({ client, onClose }: { client: Client; onClose: () => void }) {
  const queryClient = useQueryClient();
  const { fields, set } = useFields(fieldsOf(client));
  const { busy, error, clearError, submit } = useSubmit(fields.name, async () => {
    const updated = await updateClient(client.id, fields);
    navigationStore.getState().setCurrentClient(updated);
    await markClientWritten(queryClient, updated);
    onClose();
  });
  return (
    <FormDialog title="Edit Client" width="max-w-110" scrolls onClose={onClose}>
      {error && (
        <div className="mb-3.5">
          <ErrorBanner message={error} onDismiss={clearError} />
        </div>
      )}
      <ClientFieldsForm mode="edit" fields={fields} set={set} />
      <EditClientContacts clientId={client.id} />
      <DialogButtons
        busy={busy}
        label="Save Changes"
        busyLabel="Saving..."
        onCancel={onClose}
        onSubmit={() => void submit()}
      />
    </FormDialog>
  );
}
