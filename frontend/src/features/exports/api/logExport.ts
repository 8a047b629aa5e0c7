import { invoke } from "../../../lib/commands";

// The back end asks for the target in its own save dialog and answers the saved path; a closed
// dialog rejects with "Export cancelled".
export function exportLogs(): Promise<string> {
  return invoke("export_logs");
}
