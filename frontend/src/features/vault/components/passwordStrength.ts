export type StrengthLevel = "weak" | "fair" | "strong";

export interface PasswordStrength {
  score: number;
  level: StrengthLevel;
}

// Advice only: the score never decides whether a password is accepted.
export function passwordStrength(password: string): PasswordStrength {
  if (password.length === 0) return { score: 0, level: "weak" };
  let score = 0;
  if (password.length >= 8) score++;
  if (password.length >= 12) score++;
  if (password.length >= 16) score++;
  if (/[a-z]/.test(password) && /[A-Z]/.test(password)) score++;
  if (/[0-9]/.test(password)) score++;
  if (/[^A-Za-z0-9]/.test(password)) score++;
  return { score, level: score <= 2 ? "weak" : score <= 4 ? "fair" : "strong" };
}

export const strengthLabels: Record<StrengthLevel, string> = {
  weak: "Weak",
  fair: "Fair",
  strong: "Strong",
};

export const strengthColors: Record<StrengthLevel, string> = {
  weak: "var(--color-danger)",
  fair: "var(--color-warning)",
  strong: "var(--color-success)",
};

export const minimumPasswordLength = 8;

// The rules of a new master password and its confirmation, shared by the first-run screen and the
// change of password. Lengths count as the page's strings do (UTF-16 code units).
export function newPasswordCheck(password: string, confirmation: string) {
  const matches = password === confirmation;
  return {
    tooShort: password.length > 0 && password.length < minimumPasswordLength,
    mismatch: confirmation.length > 0 && !matches,
    acceptable: password.length >= minimumPasswordLength && matches && confirmation.length > 0,
  };
}
