// The one reading of the stored SMTP port, shared by sending and by the connection test, so that a
// port that tests fine is the port the mails go out on. The settings hold it as text; an empty text
// or 0 means the submission port.

export const defaultSmtpPort = 587;

export type SmtpPort = number | { error: string };

export function parseSmtpPort(text: string | null | undefined): SmtpPort {
  const trimmed = (text ?? "").trim();
  if (trimmed === "") return defaultSmtpPort;
  // Digits only: "25abc" or "2.5" is a typing slip to report, not a port to guess.
  if (!/^[0-9]+$/.test(trimmed) || Number(trimmed) > 65535)
    return { error: `SMTP port "${trimmed}" is not a number from 1 to 65535` };
  const port = Number(trimmed);
  return port === 0 ? defaultSmtpPort : port;
}
