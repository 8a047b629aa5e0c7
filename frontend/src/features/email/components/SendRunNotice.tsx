import { Button } from "../../../components/Button";
import { NoticeBox } from "../../../components/NoticeBox";
import { Spinner } from "../../../components/Spinner";
import { cx } from "../../../lib/classNames";
import { useNavigationStore } from "../../../stores/navigationStore";
import { notTriedText, resultHeadline } from "../api/sendRun";
import {
  cancelSendRun,
  dismissSendResult,
  useSendRunStore,
  type SendRunProgress,
} from "../api/sendRunStore";

// "k of N": the e-mail in flight, and Cancel, which lets it finish and starts no other.
export function SendRunProgressLine({
  run,
  onCancel,
  className,
  children,
}: {
  run: SendRunProgress;
  onCancel: () => void;
  className?: string;
  children?: React.ReactNode;
}) {
  const current = Math.min(run.done + 1, run.total);
  return (
    <div
      role="status"
      className={cx(
        "flex items-center gap-3 py-2.5 px-3.5 rounded-card border border-accent/40 bg-accent/15 text-body text-fg",
        className,
      )}
    >
      <Spinner />
      <span className="flex-1">
        {run.cancelling
          ? `Cancelling: email ${current} of ${run.total} finishes, no other is sent`
          : `Sending email ${current} of ${run.total}`}
      </span>
      {children}
      <Button
        variant="outline"
        disabled={run.cancelling}
        onClick={onCancel}
        className="py-1 px-2.5 rounded-control text-detail font-semibold border-line"
      >
        Cancel
      </Button>
    </div>
  );
}

// Away from the queue page: the run as it goes, then its result until it is dismissed or seen there.
export function SendRunNotice() {
  const onQueue = useNavigationStore((s) => s.currentPage.page === "email-queue");
  const navigateTo = useNavigationStore((s) => s.navigateTo);
  const run = useSendRunStore((state) => state.run);
  const result = useSendRunStore((state) => state.result);
  const seen = useSendRunStore((state) => state.resultSeen);
  if (onQueue) return null;
  const openQueue = (
    <Button
      variant="outline"
      onClick={() => navigateTo({ page: "email-queue" })}
      className="py-1 px-2.5 rounded-control text-detail font-semibold border-line"
    >
      Open Email Queue
    </Button>
  );
  if (run)
    return (
      <div className="px-3.5 pt-3">
        <SendRunProgressLine run={run} onCancel={cancelSendRun}>
          {openQueue}
        </SendRunProgressLine>
      </div>
    );
  if (!result || seen) return null;
  const notTried = notTriedText(result);
  const failed = result.failures.length;
  return (
    <div className="px-3.5 pt-3">
      <NoticeBox tone={failed === 0 ? "success" : "error"} onDismiss={dismissSendResult}>
        <div className="flex items-center gap-3">
          <span className="flex-1">
            Email run: {resultHeadline(result)}
            {notTried && `. ${notTried}`}
            {failed > 0 && ". The failures are listed on the Email Queue."}
          </span>
          {openQueue}
        </div>
      </NoticeBox>
    </div>
  );
}
