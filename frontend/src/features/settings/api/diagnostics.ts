import { invoke } from "../../../lib/commands";

// Whether the log takes debug lines: once unlocked, the stored switch.
export function getDebugMode(): Promise<boolean> {
  return invoke("get_debug_mode");
}

// The back end switches the log level at once and stores the choice.
export function setDebugMode(enabled: boolean): Promise<null> {
  return invoke("set_debug_mode", { enabled });
}
