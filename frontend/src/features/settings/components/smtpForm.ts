import type { Settings } from "../../../lib/records";
import { parseSmtpPort } from "../../../lib/smtpPort";
import type { SmtpForm } from "../api/smtp";

// What the form shows for a key never stored. A stored empty text stays empty: only an absent key
// takes its default, so a cleared port reads back as cleared.
const shownWhenAbsent: SmtpForm = {
  smtpHost: "",
  smtpPort: "587",
  smtpUsername: "",
  smtpPassword: "",
  smtpFromEmail: "",
  smtpFromName: "",
  smtpEmailFormat: "html",
};

export function smtpFormFrom(settings: Settings | undefined): SmtpForm {
  const form = { ...shownWhenAbsent };
  for (const key of Object.keys(form) as (keyof SmtpForm)[]) {
    const stored = settings?.[key];
    if (typeof stored === "string") form[key] = stored;
  }
  return form;
}

// The port the connection test uses: the one reading that sending uses too, so that a test that
// passes tests the port the mails go out on.
export function testPort(portText: string): { port: number } | { error: string } {
  const parsed = parseSmtpPort(portText);
  return typeof parsed === "number" ? { port: parsed } : parsed;
}
