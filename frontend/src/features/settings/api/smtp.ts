import type { QueryClient } from "@tanstack/react-query";
import { invoke } from "../../../lib/commands";
import { setSetting } from "./settings";

export interface SmtpForm {
  smtpHost: string;
  smtpPort: string;
  smtpUsername: string;
  smtpPassword: string;
  smtpFromEmail: string;
  smtpFromName: string;
  smtpEmailFormat: string;
}

// The seven keys are written together, each as typed; the answer waits for all of them.
export async function saveSmtpSettings(client: QueryClient, form: SmtpForm): Promise<void> {
  await Promise.all(Object.entries(form).map(([key, value]) => setSetting(client, key, value)));
}

// Answers null once the relay accepted the connection and the login.
export function testSmtpConnection(
  host: string,
  port: number,
  username: string,
  password: string,
): Promise<null> {
  return invoke("test_smtp_connection", {
    smtpHost: host,
    smtpPort: port,
    smtpUsername: username,
    smtpPassword: password,
  });
}
