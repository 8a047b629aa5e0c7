import { invoke } from "./commands";

type Level = "debug" | "info" | "warn" | "error";

// Page events go into the back end's log. Sending never waits and never fails the caller: a log
// line is not worth breaking a screen over.
function send(level: Level, message: string): void {
  try {
    invoke("log_frontend_event", { level, message }).catch(() => undefined);
  } catch {
    // a transport that throws synchronously is ignored the same way
  }
}

export const frontendLog = {
  debug: (message: string) => send("debug", message),
  info: (message: string) => send("info", message),
  warn: (message: string) => send("warn", message),
  error: (message: string) => send("error", message),
};
