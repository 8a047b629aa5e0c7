// The states of the Updates card and the steps between them, apart from the shell calls that
// cause them, so that the order of events can be checked on its own.

export type UpdateSectionStatus =
  "idle" | "checking" | "up-to-date" | "available" | "downloading" | "ready" | "error";

export interface UpdateSectionState {
  status: UpdateSectionStatus;
  newVersion: string;
  releaseNotes: string;
  updateError: string;
  downloadProgress: number | null;
}

export type UpdateSectionEvent =
  | { type: "check" }
  | { type: "found"; version: string; body?: unknown }
  | { type: "none" }
  | { type: "download" }
  | { type: "progress"; percent: number }
  | { type: "installed" }
  | { type: "failed"; error: string };

export const initialUpdateSection: UpdateSectionState = {
  status: "idle",
  newVersion: "",
  releaseNotes: "",
  updateError: "",
  downloadProgress: null,
};

// "Check for Updates" is offered only while nothing is under way.
export function canCheck(status: UpdateSectionStatus): boolean {
  return status === "idle" || status === "up-to-date" || status === "error";
}

export function updateSectionStep(
  state: UpdateSectionState,
  event: UpdateSectionEvent,
): UpdateSectionState {
  switch (event.type) {
    case "check":
      return canCheck(state.status) ? { ...state, status: "checking", updateError: "" } : state;
    case "found":
      if (state.status !== "checking") return state;
      return {
        ...state,
        status: "available",
        newVersion: event.version,
        releaseNotes: typeof event.body === "string" ? event.body : "",
      };
    case "none":
      return state.status === "checking" ? { ...state, status: "up-to-date" } : state;
    case "download":
      return state.status === "available"
        ? { ...state, status: "downloading", downloadProgress: 0 }
        : state;
    case "progress":
      return state.status === "downloading" ? { ...state, downloadProgress: event.percent } : state;
    case "installed":
      return state.status === "downloading" ? { ...state, status: "ready" } : state;
    case "failed":
      return { ...state, status: "error", updateError: event.error };
  }
}
