import { useState } from "react";
import { Button } from "../../../components/Button";
import { FocusScope } from "../../../components/FocusScope";
import { NoticeBox } from "../../../components/NoticeBox";
import { useTimers } from "../../../components/useTimers";
import { changeMasterPassword } from "../api/vault";
import { AuthError, SecretField } from "./authLayout";
import { newPasswordCheck } from "./passwordStrength";
import { MismatchNote, StrengthMeter } from "./StrengthMeter";

// Whether "Save" may send: the current password given and the new one acceptable.
export function canChangePassword(current: string, next: string, confirmation: string): boolean {
  return current.length > 0 && newPasswordCheck(next, confirmation).acceptable;
}

export const formButton = "py-2 px-4 rounded-control text-control font-semibold";

export function ChangePasswordForm({ onClose }: { onClose: () => void }) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const later = useTimers();
  const canSubmit = canChangePassword(current, next, confirmation);

  const save = async () => {
    if (!canSubmit || submitting) return;
    setSubmitting(true);
    setError(null);
    try {
      // Both exactly as typed: a password may begin or end with a space.
      await changeMasterPassword(current, next);
      setDone(true);
      later("close", 2000, onClose);
    } catch (reason) {
      setError(typeof reason === "string" && reason ? reason : "Failed to change password.");
      setSubmitting(false);
    }
  };

  if (done) return <NoticeBox tone="success">Password changed successfully.</NoticeBox>;

  return (
    <FocusScope className="grid grid-cols-1 gap-3">
      <AuthError message={error} />
      <SecretField
        id="change-current"
        label="Current Password"
        placeholder="Enter current password"
        value={current}
        disabled={submitting}
        autoFocus
        onChange={setCurrent}
      />
      <div>
        <SecretField
          id="change-new"
          label="New Password"
          placeholder="Enter new password"
          value={next}
          disabled={submitting}
          onChange={setNext}
        />
        <StrengthMeter password={next} />
      </div>
      <div>
        <SecretField
          id="change-confirm"
          label="Confirm New Password"
          placeholder="Re-enter new password"
          value={confirmation}
          disabled={submitting}
          onChange={setConfirmation}
        />
        <MismatchNote password={next} confirmation={confirmation} />
      </div>
      <div className="flex gap-2.5">
        <Button disabled={!canSubmit || submitting} onClick={save} className={formButton}>
          {submitting ? "Saving..." : "Save"}
        </Button>
        <Button
          variant="outline"
          disabled={submitting}
          onClick={onClose}
          className={`${formButton} disabled:opacity-50 disabled:cursor-not-allowed`}
        >
          Cancel
        </Button>
      </div>
    </FocusScope>
  );
}
