import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../../components/Button";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { SeverityBadge } from "../../../components/SeverityBadge";
import { Spinner } from "../../../components/Spinner";
import { Input } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { formatLocalDate } from "../../../lib/dates";
import type { EmailQueueItem } from "../../../lib/records";
import { useSettings } from "../../settings/api/settings";
import {
  clearSentEmails,
  clearSentEmailsByIds,
  markEmailQueueStale,
  useEmailQueue,
} from "../api/email";
import {
  displayTitle,
  effectiveSeverity,
  notTriedText,
  resultHeadline,
  retryJobs,
  type EmailSendResult,
  type SendJob,
} from "../api/sendRun";
import {
  cancelSendRun,
  dismissSendResult,
  markSendResultSeen,
  showingEmailQueue,
  showSendResult,
  startSendRun,
  useSendRunStore,
  type SendRunKind,
} from "../api/sendRunStore";
import { SendRunProgressLine } from "../components/SendRunNotice";

const s = (n: number) => (n === 1 ? "" : "s");

// A selection that keeps the order in which ids were picked.
function toggled(selection: string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((x) => x !== id) : [...selection, id];
}

function QueueRow({
  item,
  selected,
  sent,
  onToggle,
}: {
  item: EmailQueueItem;
  selected: boolean;
  sent: boolean;
  onToggle: () => void;
}) {
  const title = displayTitle(item);
  return (
    <div
      onClick={onToggle}
      data-testid={sent ? "sent-row" : "pending-row"}
      className={cx(
        "flex items-center gap-3 py-2.5 px-3.5 rounded-control border cursor-pointer",
        selected ? "bg-accent/15 border-accent-hover/25" : "bg-page border-line",
        sent && "opacity-80",
      )}
    >
      <Input
        type="checkbox"
        aria-label={`Select ${title}`}
        checked={selected}
        onChange={onToggle}
        onClick={(event) => event.stopPropagation()}
        className="w-4 h-4 accent-accent"
      />
      <SeverityBadge severity={effectiveSeverity(item)} />
      <span className={cx("text-item truncate min-w-0", sent ? "text-fg-secondary" : "text-fg")}>
        {title}
      </span>
      {item.clientName && (
        <span className="text-body text-fg-secondary min-w-0 truncate">{item.clientName}</span>
      )}
      {!sent && item.assigneeName && (
        <span className="text-body text-fg-secondary min-w-0 truncate">→ {item.assigneeName}</span>
      )}
      {!sent && item.affectedHostCount > 0 && (
        <span className="text-body text-fg-secondary shrink-0">
          {item.affectedHostCount} host{s(item.affectedHostCount)}
        </span>
      )}
      {sent && item.emailedAt && (
        <span className="text-body text-fg-secondary shrink-0">
          Sent {formatLocalDate(item.emailedAt)}
          {item.emailedTo && ` → ${item.emailedTo}`}
        </span>
      )}
    </div>
  );
}

function SectionHeader({
  label,
  rows,
  selection,
  onSelectAll,
  badgeClass,
  children,
}: {
  label: string;
  rows: EmailQueueItem[];
  selection: string[];
  onSelectAll: (ids: string[]) => void;
  badgeClass: string;
  children?: React.ReactNode;
}) {
  const all = rows.length > 0 && rows.every((row) => selection.includes(row.id));
  return (
    <div className="flex items-center gap-2.5 mb-2.5 text-control font-bold uppercase tracking-[0.06em] text-fg-secondary">
      {rows.length > 0 && (
        <Input
          type="checkbox"
          title={all ? "Deselect all" : "Select all"}
          aria-label={`${all ? "Deselect" : "Select"} all ${label.toLowerCase()}`}
          checked={all}
          onChange={() => onSelectAll(all ? [] : rows.map((row) => row.id))}
          className="w-4 h-4 accent-accent"
        />
      )}
      {label}
      {rows.length > 0 && (
        <span className={cx("rounded-[10px] border px-2 text-detail font-bold", badgeClass)}>
          {rows.length}
        </span>
      )}
      <div className="ml-auto flex gap-2 normal-case tracking-normal">{children}</div>
    </div>
  );
}

function ResultPanel({
  result,
  onRetry,
  onDismiss,
}: {
  result: EmailSendResult;
  onRetry: () => void;
  onDismiss: () => void;
}) {
  const failed = result.failures.length;
  const retryable = result.failures.filter((failure) => failure.item).length;
  const headline = resultHeadline(result);
  const notTried = notTriedText(result);
  // The warning points at the SMTP settings; a mail that went out shows they work.
  const smtpWarning =
    result.sentCount === 0 && failed > 1 && result.failures.every((f) => !f.sentNotRecorded);
  return (
    <div
      role="status"
      className={cx(
        "p-4 rounded-card mb-5 border",
        failed === 0 ? "bg-success/8 border-success/25" : "bg-danger/6 border-danger/20",
      )}
    >
      <div className="flex items-center justify-between gap-3">
        <div
          className={cx(
            "text-control font-semibold",
            failed === 0 ? "text-success-fg-pale" : "text-danger-fg-pale",
          )}
        >
          {headline}
        </div>
        <div className="flex gap-2">
          {retryable > 0 && (
            <Button onClick={onRetry} className="py-1.5 px-3 rounded-control text-body">
              Retry Failed ({retryable})
            </Button>
          )}
          <Button
            variant="outline"
            onClick={onDismiss}
            className="py-1.5 px-3 rounded-control text-body border-line"
          >
            Dismiss
          </Button>
        </div>
      </div>
      {notTried && <div className="mt-2 text-body text-fg-secondary">{notTried}</div>}
      {smtpWarning && (
        <div className="mt-3 py-2 px-3 text-body text-warning-fg bg-warning-fg/6 border border-warning-fg/15 rounded-control">
          All emails failed. Check your SMTP settings on the Configuration page.
        </div>
      )}
      {failed > 0 && (
        <div className="mt-3 grid grid-cols-1 gap-1 text-body">
          {result.failures.map((failure, i) => (
            <div key={`${failure.findingId}-${i}`} className="flex gap-2">
              <span className="text-danger">✗</span>
              <span className="text-fg font-semibold">{failure.title}</span>
              <span className="text-fg-secondary wrap-anywhere">{failure.error}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

const sendButton = "py-2 px-4 rounded-control text-item font-semibold text-fg";

// The count of what waits, and the two ways to send it; while a run goes on, `sending` says which.
// A queue that failed to load has neither: the page says why in the list's place.
function QueueHeader({
  loading,
  failed,
  pending,
  pendingSelection,
  sending,
  onSendSelected,
  onSendAll,
}: {
  loading: boolean;
  failed: boolean;
  pending: EmailQueueItem[];
  pendingSelection: string[];
  sending: SendRunKind | null;
  onSendSelected: () => void;
  onSendAll: () => void;
}) {
  return (
    <div className="flex items-end justify-between gap-4 mb-6">
      <div>
        <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
          Email Queue
        </div>
        <h1 className="text-title font-bold m-0 mt-0.5 text-fg">Email Queue</h1>
        {!failed && (
          <div className="text-item text-fg-secondary mt-0.5">
            {loading
              ? "Loading..."
              : `${pending.length} finding${s(pending.length)} pending across all clients`}
          </div>
        )}
      </div>
      <div className={cx("flex gap-2", sending && "opacity-60")} hidden={failed}>
        {pendingSelection.length > 0 && (
          <Button
            disabled={sending !== null}
            onClick={onSendSelected}
            className={cx(sendButton, "bg-accent-hover")}
          >
            {sending === "selected" ? "Sending..." : `Send Selected (${pendingSelection.length})`}
          </Button>
        )}
        <Button
          disabled={sending !== null || pending.length === 0}
          onClick={onSendAll}
          className={cx(
            sendButton,
            pending.length === 0 &&
              "disabled:bg-transparent border border-line disabled:text-fg-secondary",
          )}
        >
          {sending === "all" || sending === "retry" ? "Sending..." : "Send All"}
        </Button>
      </div>
    </div>
  );
}

type Clearing = "all" | "selected" | null;

export function EmailQueuePage() {
  const queryClient = useQueryClient();
  const queue = useEmailQueue();
  const settings = useSettings({ what: "email settings" });
  const [pendingSelection, setPendingSelection] = useState<string[]>([]);
  const [sentSelection, setSentSelection] = useState<string[]>([]);
  const [clearing, setClearing] = useState<Clearing>(null);
  // The run and its result are the program's: they outlive this page.
  const run = useSendRunStore((state) => state.run);
  const result = useSendRunStore((state) => state.result);
  const sending = run?.kind ?? null;

  // A failed load has no rows to count, send or clear.
  const items = queue.error ? [] : (queue.data ?? []);
  const pending = items.filter((item) => item.triageStatus === "send_email");
  const sent = items.filter((item) => item.triageStatus === "emailed");

  useEffect(showingEmailQueue, []);
  useEffect(() => {
    if (result && !run) markSendResultSeen();
  }, [result, run]);
  // A run that ends while the page is shown empties the pending selection.
  const wasRunning = useRef(run !== null);
  useEffect(() => {
    if (wasRunning.current && run === null) setPendingSelection([]);
    wasRunning.current = run !== null;
  }, [run]);

  // Strictly one run at a time, whichever button starts it.
  const start = (jobs: SendJob[], kind: SendRunKind) =>
    startSendRun(kind, jobs, settings.data, queryClient);
  const sendItems = (list: EmailQueueItem[], kind: SendRunKind) =>
    start(
      list.map((item) => ({ item })),
      kind,
    );

  const clear = async (which: "all" | "selected") => {
    setClearing(null);
    try {
      if (which === "all") await clearSentEmails();
      else await clearSentEmailsByIds(sentSelection);
      setSentSelection([]);
    } catch (error) {
      const prefix =
        which === "all" ? "Failed to clear sent items: " : "Failed to clear selected items: ";
      showSendResult({
        sentCount: 0,
        failures: [{ findingId: "", title: "", error: prefix + String(error) }],
      });
    } finally {
      // Whatever the answer, the queue shows what the vault holds now.
      await markEmailQueueStale(queryClient);
    }
  };

  const clearButton =
    "py-1 px-2.5 rounded-control text-detail font-semibold bg-transparent border border-danger/25 text-danger-fg cursor-pointer";
  return (
    <div className="py-8 px-9">
      <QueueHeader
        loading={queue.isPending}
        failed={queue.error !== null}
        pending={pending}
        pendingSelection={pendingSelection}
        sending={sending}
        onSendSelected={() =>
          sendItems(
            pending.filter((item) => pendingSelection.includes(item.id)),
            "selected",
          )
        }
        onSendAll={() => sendItems(pending, "all")}
      />

      {run && <SendRunProgressLine run={run} onCancel={cancelSendRun} className="mb-5" />}

      {result && !run && (
        <ResultPanel
          result={result}
          onRetry={() => start(retryJobs(result), "retry")}
          onDismiss={dismissSendResult}
        />
      )}

      {queue.error ? (
        <ErrorBanner message={`Failed to load email queue: ${errorText(queue.error)}`} />
      ) : queue.isPending ? (
        <div className="flex flex-col items-center gap-3 py-16 text-fg-secondary">
          <Spinner />
          Loading queue...
        </div>
      ) : (
        <>
          <section className="mb-8">
            <SectionHeader
              label="Pending"
              rows={pending}
              selection={pendingSelection}
              onSelectAll={setPendingSelection}
              badgeClass="bg-mail/15 border-mail/30 text-mail-fg-pale"
            />
            {pending.length === 0 ? (
              <EmptyState
                icon="✅"
                title="All caught up"
                subtitle={
                  'No findings are pending. Mark findings as "Send to Client" on the Triage page to queue them here.'
                }
              />
            ) : (
              <div className="grid grid-cols-1 gap-1.5">
                {pending.map((item) => (
                  <QueueRow
                    key={item.id}
                    item={item}
                    sent={false}
                    selected={pendingSelection.includes(item.id)}
                    onToggle={() => setPendingSelection((list) => toggled(list, item.id))}
                  />
                ))}
              </div>
            )}
          </section>
          {sent.length > 0 && (
            <section>
              <SectionHeader
                label="Sent"
                rows={sent}
                selection={sentSelection}
                onSelectAll={setSentSelection}
                badgeClass="bg-success/12 border-success/30 text-success-fg-pale"
              >
                {sentSelection.length > 0 && (
                  <Button
                    variant="bare"
                    onClick={() => setClearing("selected")}
                    className={clearButton}
                  >
                    Clear Selected ({sentSelection.length})
                  </Button>
                )}
                <Button variant="bare" onClick={() => setClearing("all")} className={clearButton}>
                  Clear All
                </Button>
              </SectionHeader>
              <div className="grid grid-cols-1 gap-1.5">
                {sent.map((item) => (
                  <QueueRow
                    key={item.id}
                    item={item}
                    sent
                    selected={sentSelection.includes(item.id)}
                    onToggle={() => setSentSelection((list) => toggled(list, item.id))}
                  />
                ))}
              </div>
            </section>
          )}
          {items.length === 0 && (
            <EmptyState
              icon="📨"
              title="Email queue is empty"
              subtitle={
                'Findings marked as "Send to Client" on the Triage page will appear here for review before sending.'
              }
            />
          )}
        </>
      )}

      {clearing === "all" && (
        <ConfirmDialog
          title="Clear All Sent Items"
          message={`Clear ${sent.length} sent item${s(sent.length)} from the queue? This will reset their triage status. The emails already sent will not be affected.`}
          confirmLabel="Clear All"
          onConfirm={() => void clear("all")}
          onCancel={() => setClearing(null)}
        />
      )}
      {clearing === "selected" && (
        <ConfirmDialog
          title="Clear Selected Sent Items"
          message={`Clear ${sentSelection.length} selected item${s(sentSelection.length)} from the queue? This will reset their triage status. The emails already sent will not be affected.`}
          confirmLabel="Clear Selected"
          onConfirm={() => void clear("selected")}
          onCancel={() => setClearing(null)}
        />
      )}
    </div>
  );
}
