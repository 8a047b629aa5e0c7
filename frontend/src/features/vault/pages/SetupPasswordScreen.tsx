import { useState } from "react";
import { createBootstrap } from "../api/vault";
import {
  AppLogo,
  AuthError,
  AuthOverlay,
  Heading,
  Lead,
  PrimaryButton,
  SecretField,
} from "../components/authLayout";
import { newPasswordCheck } from "../components/passwordStrength";
import { MismatchNote, StrengthMeter } from "../components/StrengthMeter";

export { minimumPasswordLength } from "../components/passwordStrength";

export function SetupPasswordScreen({ onComplete }: { onComplete: (backupCode: string) => void }) {
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const valid = newPasswordCheck(password, confirmation).acceptable;

  const submit = async () => {
    if (!valid || busy) return;
    setBusy(true);
    setError(null);
    try {
      const backupCode = await createBootstrap(password);
      // Stay busy: the start-up sequence replaces this screen.
      onComplete(backupCode);
    } catch (reason) {
      setError(
        typeof reason === "string" ? reason : "Failed to create encryption keys. Please try again.",
      );
      setBusy(false);
    }
  };

  return (
    <AuthOverlay width={440}>
      <AppLogo />
      <Heading>Secure Your Data</Heading>
      <Lead>
        Choose a master password to encrypt your local database. You'll need this every time you
        open OrvantaReport.
      </Lead>
      <AuthError message={error} />
      <div className="flex flex-col gap-3.5">
        <div>
          <SecretField
            id="setup-password"
            label="Master Password"
            placeholder="Enter a strong password"
            value={password}
            disabled={busy}
            autoFocus
            onChange={setPassword}
            onEnter={submit}
          />
          <StrengthMeter password={password} />
        </div>
        <div>
          <SecretField
            id="setup-confirm"
            label="Confirm Password"
            placeholder="Re-enter your password"
            value={confirmation}
            disabled={busy}
            onChange={setConfirmation}
            onEnter={submit}
          />
          <MismatchNote password={password} confirmation={confirmation} />
        </div>
      </div>
      <PrimaryButton
        enabled={valid && !busy}
        busy={busy}
        busyLabel="Encrypting..."
        onClick={submit}
      >
        Set Password
      </PrimaryButton>
    </AuthOverlay>
  );
}
