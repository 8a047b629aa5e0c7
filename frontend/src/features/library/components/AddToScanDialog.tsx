import { useEffect, useState } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Select } from "../../../components/Select";
import { labelClasses } from "../../../components/TextField";
import { errorText } from "../../../lib/commands";
import type { LibraryFinding } from "../../../lib/records";
import { useClients } from "../../clients/api/clients";
import { useEngagements } from "../../engagements/api/engagements";
import { useScans } from "../../scans/api/scans";
import { useAddLibraryFindingToScan } from "../api/library";

// How long "Added to scan ✓" stays before the dialog closes itself.
const closeAfterAddedMs = 1500;

function Choice({
  id,
  label,
  value,
  onChange,
  disabled,
  placeholder,
  options,
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  placeholder: string;
  options: { id: string; name: string }[];
}) {
  return (
    <div>
      <label htmlFor={id} className={labelClasses}>
        {label}
      </label>
      <Select
        id={id}
        wide
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        className="w-full py-2 pl-2.5 text-control text-fg disabled:opacity-50"
      >
        <option value="">{placeholder}</option>
        {options.map((option) => (
          <option key={option.id} value={option.id}>
            {option.name}
          </option>
        ))}
      </Select>
    </div>
  );
}

// Adds one library entry to a scan chosen by client, engagement and scan.
export function AddToScanDialog({
  entry,
  onClose,
}: {
  entry: LibraryFinding;
  onClose: () => void;
}) {
  const [clientId, setClientId] = useState("");
  const [engagementId, setEngagementId] = useState("");
  const [scanId, setScanId] = useState("");
  const [added, setAdded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const clients = useClients();
  const engagements = useEngagements(clientId === "" ? null : clientId);
  const scans = useScans(engagementId === "" ? null : engagementId);
  const add = useAddLibraryFindingToScan();

  useEffect(() => {
    if (!added) return;
    const timer = setTimeout(onClose, closeAfterAddedMs);
    return () => clearTimeout(timer);
  }, [added, onClose]);

  const chooseClient = (id: string) => {
    setClientId(id);
    setEngagementId("");
    setScanId("");
  };
  const chooseEngagement = (id: string) => {
    setEngagementId(id);
    setScanId("");
  };
  const submit = () =>
    add.mutate(
      { entry, scanId, engagementId },
      { onSuccess: () => setAdded(true), onError: (failure) => setError(errorText(failure)) },
    );

  return (
    <DialogFrame
      onDismiss={onClose}
      onEscape={onClose}
      role="dialog"
      aria-label="Add to Scan"
      className="w-105 max-w-[calc(100vw-32px)] bg-surface border-line-strong rounded-dialog text-fg p-5"
    >
      <h2 className="m-0 text-dialog font-bold">Add to Scan</h2>
      <p className="mt-1.5 mb-4 text-control text-fg-secondary">
        Adding: <strong className="text-fg">{entry.title}</strong>
      </p>
      {error && (
        <div className="mb-3">
          <ErrorBanner message={error} onDismiss={() => setError(null)} />
        </div>
      )}
      {added ? (
        <div className="py-4 text-center text-item font-semibold text-success">Added to scan ✓</div>
      ) : (
        <>
          <div className="flex flex-col gap-3">
            <Choice
              id="add-to-scan-client"
              label="Client"
              value={clientId}
              onChange={chooseClient}
              placeholder={clients.isPending ? "Loading clients…" : "Select client…"}
              options={clients.data ?? []}
            />
            <Choice
              id="add-to-scan-engagement"
              label="Engagement"
              value={engagementId}
              onChange={chooseEngagement}
              disabled={clientId === ""}
              placeholder={
                clientId !== "" && engagements.isPending ? "Loading…" : "Select engagement…"
              }
              options={engagements.data ?? []}
            />
            <Choice
              id="add-to-scan-scan"
              label="Scan"
              value={scanId}
              onChange={setScanId}
              disabled={engagementId === ""}
              placeholder={engagementId !== "" && scans.isPending ? "Loading…" : "Select scan…"}
              options={scans.data ?? []}
            />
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
              disabled={scanId === "" || add.isPending}
              onClick={submit}
              className="py-1.75 px-3.5 rounded-control text-control font-semibold"
            >
              {add.isPending ? "Adding…" : "Add Finding"}
            </Button>
          </div>
        </>
      )}
    </DialogFrame>
  );
}
