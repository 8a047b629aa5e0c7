import { useState } from "react";
import { Input } from "../../../components/TextField";
import { unlockWithBackupCode, unlockWithPassword } from "../api/vault";
import { Button } from "../../../components/Button";
import { cx } from "../../../lib/classNames";
import {
  AppLogo,
  AuthError,
  AuthOverlay,
  fieldLabel,
  Heading,
  inputBase,
  Lead,
  PrimaryButton,
  SecretField,
} from "../components/authLayout";

type Mode = "password" | "backup";

export function UnlockScreen({ onComplete }: { onComplete: () => void }) {
  const [mode, setMode] = useState<Mode>("password");
  const [password, setPassword] = useState("");
  const [backupCode, setBackupCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Remounts the password field on a mode switch, which also hides a revealed password.
  const [fieldGeneration, setFieldGeneration] = useState(0);

  const entry = mode === "password" ? password : backupCode;

  const switchMode = (next: Mode) => {
    setMode(next);
    setError(null);
    setPassword("");
    setBackupCode("");
    setFieldGeneration((n) => n + 1);
  };

  const submit = async () => {
    if (busy || entry.trim().length === 0) return;
    setBusy(true);
    setError(null);
    try {
      if (mode === "password") await unlockWithPassword(password);
      else await unlockWithBackupCode(backupCode);
      onComplete();
    } catch {
      // The reason (wrong secret, damaged file, database) stays in the log, not on screen.
      setError(
        mode === "password"
          ? "Incorrect password. Please try again."
          : "Invalid backup code. Please check and try again.",
      );
      setBusy(false);
    }
  };

  const link = "text-body mt-3.5 w-full";

  return (
    <AuthOverlay width={440}>
      <AppLogo />
      <Heading>Welcome Back</Heading>
      <Lead>
        {mode === "password"
          ? "Enter your master password to unlock your data."
          : "Enter your backup code to unlock your data."}
      </Lead>
      <AuthError message={error} />
      {mode === "password" ? (
        <>
          <SecretField
            key={fieldGeneration}
            id="unlock-password"
            label="Master Password"
            placeholder="Enter your password"
            value={password}
            disabled={busy}
            autoFocus
            onChange={setPassword}
            onEnter={submit}
          />
          <PrimaryButton
            enabled={entry.length > 0 && !busy}
            busy={busy}
            busyLabel="Unlocking..."
            onClick={submit}
          >
            Unlock
          </PrimaryButton>
          <Button
            variant="link"
            disabled={busy}
            onClick={() => switchMode("backup")}
            className={link}
          >
            Forgot password? Use backup code
          </Button>
        </>
      ) : (
        <>
          <label htmlFor="unlock-backup-code" className={fieldLabel}>
            Backup Code
          </label>
          <Input
            id="unlock-backup-code"
            type="text"
            value={backupCode}
            placeholder="ORVA-XXXX-XXXX-XXXX-XXXX-XXXX"
            spellCheck={false}
            autoComplete="off"
            autoFocus
            disabled={busy}
            onChange={(event) => setBackupCode(event.target.value.toUpperCase())}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                void submit();
              }
            }}
            className={cx(
              inputBase,
              "px-3 font-[ui-monospace,SFMono-Regular,Menlo,Consolas,monospace]",
            )}
          />
          <PrimaryButton
            enabled={entry.length > 0 && !busy}
            busy={busy}
            busyLabel="Unlocking..."
            onClick={submit}
          >
            Unlock with Backup Code
          </PrimaryButton>
          <Button
            variant="link"
            disabled={busy}
            onClick={() => switchMode("password")}
            className={link}
          >
            Back to password
          </Button>
        </>
      )}
    </AuthOverlay>
  );
}
