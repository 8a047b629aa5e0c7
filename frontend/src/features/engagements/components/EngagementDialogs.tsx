import { useState } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Select } from "../../../components/Select";
import { quietFieldClasses, quietLabelClasses, TextField } from "../../../components/TextField";
import { errorText } from "../../../lib/commands";
import { frontendLog } from "../../../lib/log";
import type { Engagement } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { useCreateEngagement, useUpdateEngagement } from "../api/engagements";

export const engagementTypes = [
  "External Network Penetration Test",
  "Internal Network Penetration Test",
  "Web Application Penetration Test",
  "Mobile Application Penetration Test",
  "Wireless Network Assessment",
  "Physical Security Assessment",
  "Social Engineering Assessment",
  "Red Team Exercise",
  "Cloud Infrastructure Assessment",
  "Active Directory Assessment",
  "Vulnerability Assessment",
  "Other",
];

interface FormValues {
  name: string;
  engagementType: string;
  referenceNumber: string;
  startDate: string;
  endDate: string;
  consultantName: string;
  reviewerName: string;
}

function valuesOf(engagement: Engagement | null): FormValues {
  return {
    name: engagement?.name ?? "",
    engagementType: engagement?.engagementType ?? "",
    referenceNumber: engagement?.referenceNumber ?? "",
    startDate: engagement?.startDate ?? "",
    endDate: engagement?.endDate ?? "",
    consultantName: engagement?.consultantName ?? "",
    reviewerName: engagement?.reviewerName ?? "",
  };
}

// An optional value left empty is sent as null; everything else exactly as typed.
const orNull = (value: string) => (value === "" ? null : value);

function EngagementFormDialog({
  title,
  submitLabel,
  busyLabel,
  initial,
  withReviewer,
  onSubmit,
  onClose,
}: {
  title: string;
  submitLabel: string;
  busyLabel: string;
  initial: FormValues;
  withReviewer: boolean;
  onSubmit: (values: FormValues) => Promise<void>;
  onClose: () => void;
}) {
  const [values, setValues] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (key: keyof FormValues) => (value: string) =>
    setValues((old) => ({ ...old, [key]: value }));

  const submit = async () => {
    if (values.name.trim() === "") {
      setError("Engagement name is required");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await onSubmit(values);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  // A stored type outside the list stays selectable, so that saving sends it back unchanged.
  const types =
    values.engagementType === "" || engagementTypes.includes(values.engagementType)
      ? engagementTypes
      : [...engagementTypes, values.engagementType];

  return (
    <DialogFrame
      onEscape={onClose}
      role="dialog"
      aria-label={title}
      className="w-full max-w-110 max-h-[90vh] overflow-y-auto bg-surface border-line-strong rounded-dialog text-fg p-5"
    >
      <h2 className="m-0 mb-3.5 text-dialog font-bold">{title}</h2>
      {error && (
        <div className="mb-3">
          <ErrorBanner message={error} onDismiss={() => setError(null)} />
        </div>
      )}
      <div className="flex flex-col gap-3">
        <TextField
          quiet
          required
          id="engagement-name"
          label="Engagement Name"
          value={values.name}
          onChange={set("name")}
          placeholder="Q1 2026 External Pentest"
        />
        <div className={quietFieldClasses}>
          <label htmlFor="engagement-type" className={quietLabelClasses}>
            Engagement Type
          </label>
          <Select
            wide
            id="engagement-type"
            value={values.engagementType}
            onChange={(event) => set("engagementType")(event.target.value)}
            className="w-full py-2 pl-3 text-control text-fg"
          >
            <option value="">Select type...</option>
            {types.map((type) => (
              <option key={type} value={type}>
                {type}
              </option>
            ))}
          </Select>
        </div>
        <TextField
          quiet
          id="engagement-reference"
          label="Reference Number"
          value={values.referenceNumber}
          onChange={set("referenceNumber")}
          placeholder="ENG-2026-001"
        />
        <div className="flex gap-3">
          <TextField
            quiet
            id="engagement-start"
            type="date"
            label="Start Date"
            value={values.startDate}
            onChange={set("startDate")}
          />
          <TextField
            quiet
            id="engagement-end"
            type="date"
            label="End Date"
            value={values.endDate}
            onChange={set("endDate")}
          />
        </div>
        <TextField
          quiet
          id="engagement-consultant"
          label="Consultant Name"
          value={values.consultantName}
          onChange={set("consultantName")}
          placeholder="Your name"
        />
        {withReviewer && (
          <TextField
            quiet
            id="engagement-reviewer"
            label="Reviewer Name"
            value={values.reviewerName}
            onChange={set("reviewerName")}
            placeholder="Reviewer / QA name"
          />
        )}
      </div>
      <div className="flex justify-end gap-2 mt-5">
        <Button
          variant="outline"
          onClick={onClose}
          className="py-1.75 px-3.5 rounded-control text-control"
        >
          Cancel
        </Button>
        <Button
          submits
          disabled={busy}
          onClick={() => void submit()}
          className="py-1.75 px-3.5 rounded-control text-control font-semibold disabled:opacity-60"
        >
          {busy ? busyLabel : submitLabel}
        </Button>
      </div>
    </DialogFrame>
  );
}

// Opened from the client page: creates an engagement of that client.
export function NewEngagementDialog({
  clientId,
  onClose,
}: {
  clientId: string;
  onClose: () => void;
}) {
  const create = useCreateEngagement(clientId);
  return (
    <EngagementFormDialog
      title="New Engagement"
      submitLabel="Create Engagement"
      busyLabel="Creating..."
      initial={valuesOf(null)}
      withReviewer={false}
      onClose={onClose}
      onSubmit={async (values) => {
        const id = await create.mutateAsync({
          clientId,
          name: values.name,
          engagementType: orNull(values.engagementType),
          referenceNumber: orNull(values.referenceNumber),
          startDate: orNull(values.startDate),
          endDate: orNull(values.endDate),
          consultantName: orNull(values.consultantName),
        });
        frontendLog.debug(`engagement created: engagement_id=${id}, client_id=${clientId}`);
        onClose();
      }}
    />
  );
}

// Edits an engagement; the saved record becomes the current engagement.
export function EditEngagementDialog({
  engagement,
  clientId,
  onClose,
}: {
  engagement: Engagement;
  clientId: string;
  onClose: () => void;
}) {
  const update = useUpdateEngagement(clientId);
  return (
    <EngagementFormDialog
      title="Edit Engagement"
      submitLabel="Save Changes"
      busyLabel="Saving..."
      initial={valuesOf(engagement)}
      withReviewer
      onClose={onClose}
      onSubmit={async (values) => {
        const saved = await update.mutateAsync({
          id: engagement.id,
          name: values.name,
          engagementType: orNull(values.engagementType),
          referenceNumber: orNull(values.referenceNumber),
          startDate: orNull(values.startDate),
          endDate: orNull(values.endDate),
          consultantName: orNull(values.consultantName),
          reviewerName: orNull(values.reviewerName),
        });
        navigationStore.getState().setCurrentEngagement(saved);
        onClose();
      }}
    />
  );
}
