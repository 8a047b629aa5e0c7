import { useState } from "react";
import { unlockWithBackupCode, unlockWithPassword } from "../api/vault";
import {
  AppLogo,
  AuthError,
  AuthOverlay,
  fieldLabel,
  Heading,
  inputStyle,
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
  const [focused, setFocused] = useState(false);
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

  const link = {
    background: "none",
    border: "none",
    color: busy ? "#5C7080" : "#1F7A8A",
    cursor: busy ? "not-allowed" : "pointer",
    fontSize: 13,
    marginTop: 14,
    width: "100%",
  } as const;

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
          <button type="button" disabled={busy} onClick={() => switchMode("backup")} style={link}>
            Forgot password? Use backup code
          </button>
        </>
      ) : (
        <>
          <label htmlFor="unlock-backup-code" style={fieldLabel}>
            Backup Code
          </label>
          <input
            id="unlock-backup-code"
            type="text"
            value={backupCode}
            placeholder="ORVA-XXXX-XXXX-XXXX-XXXX-XXXX"
            spellCheck={false}
            autoComplete="off"
            autoFocus
            disabled={busy}
            onFocus={() => setFocused(true)}
            onBlur={() => setFocused(false)}
            onChange={(event) => setBackupCode(event.target.value.toUpperCase())}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                void submit();
              }
            }}
            style={{
              ...inputStyle(focused),
              fontFamily: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
            }}
          />
          <PrimaryButton
            enabled={entry.length > 0 && !busy}
            busy={busy}
            busyLabel="Unlocking..."
            onClick={submit}
          >
            Unlock with Backup Code
          </PrimaryButton>
          <button type="button" disabled={busy} onClick={() => switchMode("password")} style={link}>
            Back to password
          </button>
        </>
      )}
    </AuthOverlay>
  );
}
