import { useState } from "react";
import { createBootstrap } from "../api/vault";
import {
  AppLogo,
  AuthError,
  AuthOverlay,
  FieldNote,
  Heading,
  Lead,
  PrimaryButton,
  SecretField,
} from "../components/authLayout";
import { passwordStrength, strengthColors, strengthLabels } from "../components/passwordStrength";

export const minimumPasswordLength = 8;

export function SetupPasswordScreen({ onComplete }: { onComplete: (backupCode: string) => void }) {
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const strength = passwordStrength(password);
  const matches = password === confirmation;
  const valid = password.length >= minimumPasswordLength && matches && confirmation.length > 0;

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
          {password.length > 0 && (
            <div data-testid="strength" className="mt-2">
              <div className="h-1 bg-line rounded-[2px] overflow-hidden">
                <div
                  data-testid="strength-bar"
                  className="h-full"
                  style={{
                    width: `${Math.min(100, (strength.score / 6) * 100)}%`,
                    background: strengthColors[strength.level],
                  }}
                />
              </div>
              <FieldNote color={strengthColors[strength.level]}>
                {strengthLabels[strength.level]}
              </FieldNote>
            </div>
          )}
          {password.length > 0 && password.length < minimumPasswordLength && (
            <FieldNote color="var(--color-red-400)">Must be at least 8 characters</FieldNote>
          )}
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
          {confirmation.length > 0 && !matches && (
            <FieldNote color="var(--color-red-400)">Passwords do not match</FieldNote>
          )}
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
