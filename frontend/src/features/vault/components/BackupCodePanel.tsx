import { useState } from "react";
import { Button } from "../../../components/Button";
import { FocusScope } from "../../../components/FocusScope";
import { NoticeBox } from "../../../components/NoticeBox";
import { getBackupCode } from "../api/vault";
import { AuthError, SecretField } from "./authLayout";
import { BackupCodeBox } from "./BackupCodeBox";
import { formButton } from "./ChangePasswordForm";

// Shows the backup code once the master password is given again. The code lives only in this
// panel's state: closing it forgets the code, and the next "View" asks for the password again.
export function BackupCodePanel({ onClose }: { onClose: () => void }) {
  const [password, setPassword] = useState("");
  const [verifying, setVerifying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [code, setCode] = useState<string | null>(null);
  const canReveal = password.trim() !== "" && !verifying;

  const reveal = async () => {
    if (!canReveal) return;
    setVerifying(true);
    setError(null);
    try {
      // Sent as typed: only the check for an empty field trims.
      setCode(await getBackupCode(password));
    } catch (reason) {
      setError(typeof reason === "string" && reason ? reason : "Failed to retrieve backup code.");
    }
    setVerifying(false);
  };

  if (code !== null)
    return (
      <FocusScope className="grid grid-cols-1 gap-3">
        <BackupCodeBox code={code} />
        <NoticeBox tone="warning">
          Store this in a safe place. Without it, a forgotten password means permanent data loss.
        </NoticeBox>
        <div>
          <Button onClick={onClose} className={formButton}>
            Done
          </Button>
        </div>
      </FocusScope>
    );

  return (
    <FocusScope className="grid grid-cols-1 gap-3">
      <AuthError message={error} />
      <SecretField
        id="backup-password"
        label="Confirm Password"
        placeholder="Enter your master password"
        value={password}
        disabled={verifying}
        autoFocus
        onChange={setPassword}
        onEnter={reveal}
      />
      <div className="flex gap-2.5">
        <Button disabled={!canReveal} onClick={reveal} className={formButton}>
          {verifying ? "Verifying..." : "Reveal Backup Code"}
        </Button>
        <Button
          variant="outline"
          disabled={verifying}
          onClick={onClose}
          className={`${formButton} disabled:opacity-50 disabled:cursor-not-allowed`}
        >
          Cancel
        </Button>
      </div>
    </FocusScope>
  );
}
