import { frontendLog } from "../lib/log";

// Errors outside rendering are only logged; the user sees nothing of them.
export function installWindowErrorHandlers(target: Window = window): () => void {
  const onError = (event: ErrorEvent) => {
    const message = event.error instanceof Error ? event.error.message : event.message;
    frontendLog.error(`Unhandled error: ${message}`);
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    const reason: unknown = event.reason;
    const message = reason instanceof Error ? reason.message : String(reason);
    frontendLog.error(`Unhandled promise rejection: ${message}`);
  };
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  return () => {
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
