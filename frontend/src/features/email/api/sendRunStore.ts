// The e-mail queue's send run, held by the program rather than by the queue page: it goes on when the
// page is left, the page shows it again on its return, and its result waits for the user wherever they
// are (the page's panel, or the frame's notice elsewhere). One run at a time, whichever button started
// it.

import type { QueryClient } from "@tanstack/react-query";
import { create } from "zustand";
import { errorText } from "../../../lib/commands";
import type { Settings } from "../../../lib/records";
import { markEmailQueueStale } from "./email";
import { runSendJobs, type EmailSendResult, type SendJob } from "./sendRun";

// Which button started the run: Send Selected, Send All or Retry Failed.
export type SendRunKind = "selected" | "all" | "retry";

export interface SendRunProgress {
  kind: SendRunKind;
  done: number;
  total: number;
  // Cancel was pressed: the e-mail in flight finishes, no other starts.
  cancelling: boolean;
}

interface SendRunState {
  run: SendRunProgress | null;
  // The last run's outcome, or a failed clear of the queue.
  result: EmailSendResult | null;
  // The queue page has shown the result; leaving the page then lets it go.
  resultSeen: boolean;
}

const idle: SendRunState = { run: null, result: null, resultSeen: false };

export const useSendRunStore = create<SendRunState>(() => idle);

let stopRequested = false;

// Starts a run unless one is under way (then nothing happens). Unconfigured settings give their one
// failure at once, with nothing sent and the queue not read again.
export async function startSendRun(
  kind: SendRunKind,
  jobs: SendJob[],
  settings: Settings | undefined,
  queryClient: QueryClient,
): Promise<void> {
  const store = useSendRunStore;
  if (store.getState().run) return;
  if (!settings?.smtpHost) {
    store.setState({ result: await runSendJobs(jobs, settings), resultSeen: false });
    return;
  }
  stopRequested = false;
  store.setState({
    run: { kind, done: 0, total: jobs.length, cancelling: false },
    result: null,
    resultSeen: false,
  });
  let outcome: EmailSendResult;
  try {
    outcome = await runSendJobs(jobs, settings, undefined, {
      onProgress: (done) =>
        store.setState((state) => (state.run ? { run: { ...state.run, done } } : {})),
      stopRequested: () => stopRequested,
    });
  } catch (error) {
    outcome = { sentCount: 0, failures: [{ findingId: "", title: "", error: errorText(error) }] };
  }
  try {
    await markEmailQueueStale(queryClient);
  } finally {
    store.setState({ run: null, result: outcome, resultSeen: false });
  }
}

export function cancelSendRun(): void {
  const { run } = useSendRunStore.getState();
  if (!run || run.cancelling) return;
  stopRequested = true;
  useSendRunStore.setState({ run: { ...run, cancelling: true } });
}

// A result to show that came from no run (a clear of the queue that failed).
export function showSendResult(result: EmailSendResult): void {
  useSendRunStore.setState({ result, resultSeen: false });
}

export function dismissSendResult(): void {
  useSendRunStore.setState({ result: null, resultSeen: false });
}

export function markSendResultSeen(): void {
  if (!useSendRunStore.getState().resultSeen) useSendRunStore.setState({ resultSeen: true });
}

let queuePagesShown = 0;

// The queue page is on screen until the returned function is called; once it is left, a result it
// has shown goes with it, and one that is still to come stays. The look waits a turn, so that a page
// mounted again at once (React's strict mode does so) is not taken for one that was left.
export function showingEmailQueue(): () => void {
  queuePagesShown += 1;
  return () => {
    queuePagesShown -= 1;
    setTimeout(() => {
      const { run, resultSeen } = useSendRunStore.getState();
      if (queuePagesShown === 0 && !run && resultSeen) dismissSendResult();
    }, 0);
  };
}
