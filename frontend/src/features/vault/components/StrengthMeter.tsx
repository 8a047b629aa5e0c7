import { FieldNote } from "./authLayout";
import {
  newPasswordCheck,
  passwordStrength,
  strengthColors,
  strengthLabels,
} from "./passwordStrength";

// The meter under a new password and the length warning; nothing while the field is empty.
export function StrengthMeter({ password }: { password: string }) {
  if (password.length === 0) return null;
  const strength = passwordStrength(password);
  return (
    <>
      <div data-testid="strength" className="mt-2">
        <div className="h-1 bg-line rounded-[2px] overflow-hidden">
          <div
            data-testid="strength-bar"
            className="h-full transition-[width,background-color] duration-250"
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
      {newPasswordCheck(password, "").tooShort && (
        <FieldNote color="var(--color-red-400)">Must be at least 8 characters</FieldNote>
      )}
    </>
  );
}

export function MismatchNote({
  password,
  confirmation,
}: {
  password: string;
  confirmation: string;
}) {
  if (!newPasswordCheck(password, confirmation).mismatch) return null;
  return <FieldNote color="var(--color-red-400)">Passwords do not match</FieldNote>;
}
