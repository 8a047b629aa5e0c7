import { useState } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { TextField } from "../../../components/TextField";
import { errorText } from "../../../lib/commands";
import type { ClientContact } from "../../../lib/records";
import { useCreateAssignee } from "../../clients/api/clients";

// Creates a contact of the client to assign findings to; the new contact goes to the opener.
export function AddAssigneeDialog({
  clientId,
  onCreated,
  onClose,
}: {
  clientId: string;
  onCreated: (contact: ClientContact) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [role, setRole] = useState("");
  const [error, setError] = useState<string | null>(null);
  const create = useCreateAssignee(clientId);

  const add = () => {
    if (name.trim() === "") {
      setError("Name is required");
      return;
    }
    setError(null);
    create.mutate(
      { name, email, role },
      {
        onSuccess: (contact) => onCreated(contact),
        onError: (failure) => setError(errorText(failure)),
      },
    );
  };

  const button = "py-1.75 px-3.5 rounded-control text-control";
  return (
    <DialogFrame
      dim={70}
      onDismiss={onClose}
      onEscape={onClose}
      role="dialog"
      aria-modal="true"
      aria-labelledby="add-assignee-title"
      className="bg-surface border-line-strong rounded-dialog max-w-105 w-full p-5 flex flex-col gap-3.5"
    >
      <h2 id="add-assignee-title" className="text-dialog font-bold m-0">
        Add Assignee
      </h2>
      {error && <ErrorBanner message={error} />}
      <TextField
        id="assignee-name"
        label="Name"
        required
        autoFocus
        value={name}
        onChange={setName}
        placeholder="Jane Smith"
      />
      <TextField
        id="assignee-email"
        label="Email"
        type="email"
        value={email}
        onChange={setEmail}
        placeholder="jane.smith@example.com"
      />
      <TextField
        id="assignee-role"
        label="Role"
        value={role}
        onChange={setRole}
        placeholder="IT Manager"
      />
      <div className="flex justify-end gap-2">
        <Button variant="outline" className={button} onClick={onClose}>
          Cancel
        </Button>
        <Button className={button} disabled={create.isPending} onClick={add}>
          {create.isPending ? "Adding..." : "Add Assignee"}
        </Button>
      </div>
    </DialogFrame>
  );
}
