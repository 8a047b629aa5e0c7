import { invoke } from "../../../lib/commands";

// Tells the back end that the page has loaded, so that the splash window can give way to this one.
export function signalAppReady(): Promise<null> {
  return invoke("signal_app_ready");
}
