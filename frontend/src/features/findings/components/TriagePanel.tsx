import {
  triagePriorityChoices,
  triageStatusChoicesAfterEmpty,
} from "../../../components/statusStyles";
import { useEffect, useState } from "react";
import { AssigneeOptions, addAssigneeValue } from "../../../components/AssigneeOptions";
import { Button } from "../../../components/Button";
import { FocusScope } from "../../../components/FocusScope";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Select } from "../../../components/Select";
import { inputClasses, labelClasses } from "../../../components/TextField";
import { priorityColors, triageStatusColor } from "../../../components/statusStyles";
import { cx } from "../../../lib/classNames";
import { formatLocalDate } from "../../../lib/dates";
import type { ClientContact, FindingDetail, TriageHistoryEntry } from "../../../lib/records";
import { useSaveTriage, type TriageForm } from "../../triage/api/triage";
import { AddAssigneeDialog } from "./AddAssigneeDialog";
import { historyText, relativeAge } from "./findingRules";

export const triageStatusOptions: [string, string][] = [
  ["", "Not set"],
  ...triageStatusChoicesAfterEmpty.map(({ value, label }): [string, string] => [value, label]),
];

export const triagePriorityOptions: [string, string][] = triagePriorityChoices.map(
  ({ value, label }) => [value, label],
);

export function triageFieldsOf(finding: FindingDetail): TriageForm {
  return {
    status: finding.triageStatus ?? "",
    priority: finding.triagePriority ?? "",
    notes: finding.triageNotes ?? "",
    riskNote: finding.riskNote ?? "",
    assigneeId: finding.assigneeId ?? "",
  };
}

// A list that failed to load comes with its failure text, shown in the list's place.
export function TriagePanel({
  finding,
  scanId,
  clientId,
  contacts,
  contactsFailure,
  history,
  historyFailure,
  onSaved,
}: {
  finding: FindingDetail;
  scanId: string;
  clientId: string | null;
  contacts: ClientContact[];
  contactsFailure: string | null;
  history: TriageHistoryEntry[];
  historyFailure: string | null;
  onSaved: () => void;
}) {
  const [fields, setFields] = useState(() => triageFieldsOf(finding));
  const [addingAssignee, setAddingAssignee] = useState(false);
  const [saved, setSaved] = useState(false);
  const save = useSaveTriage(finding.id, scanId);

  // Every record that arrives resets the form.
  useEffect(() => setFields(triageFieldsOf(finding)), [finding]);
  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), 2000);
    return () => clearTimeout(timer);
  }, [saved]);

  const set = (key: keyof TriageForm) => (value: string) =>
    setFields((current) => ({ ...current, [key]: value }));
  const statusColours = triageStatusColor(fields.status);
  const select = "py-1.75 pl-2.5 text-body w-full";

  return (
    <FocusScope
      role="complementary"
      className="flex flex-col gap-3 p-4 bg-surface border border-line rounded-card"
    >
      <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">Triage</div>
      <div>
        <label htmlFor="triage-status" className={labelClasses}>
          Status
        </label>
        <Select
          id="triage-status"
          wide
          value={fields.status}
          onChange={(event) => set("status")(event.target.value)}
          className={cx(select, fields.status !== "" && "font-bold")}
          style={{
            background: statusColours.background,
            borderColor: statusColours.border,
            color: statusColours.color,
          }}
        >
          {triageStatusOptions.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </Select>
      </div>
      <div>
        <label htmlFor="triage-priority" className={cx(labelClasses, "flex items-center gap-1.5")}>
          Priority
          {fields.priority !== "" && priorityColors[fields.priority] && (
            <span
              aria-hidden="true"
              className="inline-block size-2 rounded-full"
              style={{ background: priorityColors[fields.priority] }}
            />
          )}
        </label>
        <Select
          id="triage-priority"
          wide
          value={fields.priority}
          onChange={(event) => set("priority")(event.target.value)}
          className={cx(select, "text-fg")}
        >
          {triagePriorityOptions.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </Select>
      </div>
      <div>
        <label htmlFor="triage-assignee" className={labelClasses}>
          Assignee
        </label>
        {/* Without the contacts the select could not show the assignee; a save keeps it. */}
        {contactsFailure ? (
          <ErrorBanner message={contactsFailure} />
        ) : (
          <Select
            id="triage-assignee"
            wide
            value={fields.assigneeId}
            onChange={(event) => {
              if (event.target.value !== addAssigneeValue) set("assigneeId")(event.target.value);
              else if (clientId) setAddingAssignee(true);
            }}
            className={cx(select, "text-fg")}
          >
            <AssigneeOptions contacts={contacts} />
          </Select>
        )}
      </div>
      <div>
        <label htmlFor="triage-notes" className={labelClasses}>
          Triage Notes
        </label>
        <div className="text-caption text-fg-muted mb-1">Shared with client in the email body</div>
        <textarea
          id="triage-notes"
          rows={3}
          value={fields.notes}
          placeholder="Internal triage notes..."
          onChange={(event) => set("notes")(event.target.value)}
          className={cx(inputClasses, "resize-y text-body")}
        />
      </div>
      {fields.status === "accepted_risk" && (
        <div>
          <label htmlFor="triage-risk" className={cx(labelClasses, "text-caution-fg")}>
            Risk Acceptance Justification
          </label>
          <textarea
            id="triage-risk"
            rows={3}
            value={fields.riskNote}
            placeholder="Reason for accepting this risk..."
            onChange={(event) => set("riskNote")(event.target.value)}
            className={cx(inputClasses, "resize-y text-body")}
          />
        </div>
      )}
      <div className="flex items-center gap-2">
        <Button
          className="py-1.75 px-3.5 rounded-control text-control flex-1"
          disabled={save.isPending}
          onClick={() =>
            save.mutate(fields, {
              onSuccess: () => {
                onSaved();
                setSaved(true);
              },
            })
          }
        >
          {save.isPending ? "Saving..." : "Save Triage"}
        </Button>
        {saved && <span className="text-body text-success">Saved ✓</span>}
      </div>
      {finding.emailedAt && (
        <div className="p-2.5 rounded-control bg-mail/12 border border-mail/30 text-body text-mail-fg-pale">
          <div>
            Emailed to <strong>{finding.emailedTo}</strong>
          </div>
          <div className="text-detail">
            {formatLocalDate(finding.emailedAt)}
            {finding.emailedBy && ` by ${finding.emailedBy}`}
          </div>
        </div>
      )}
      <TriageHistory history={history} failure={historyFailure} contacts={contacts} />
      {addingAssignee && clientId && (
        <AddAssigneeDialog
          clientId={clientId}
          onClose={() => setAddingAssignee(false)}
          onCreated={(contact) => {
            set("assigneeId")(contact.id);
            setAddingAssignee(false);
          }}
        />
      )}
    </FocusScope>
  );
}

function TriageHistory({
  history,
  failure,
  contacts,
}: {
  history: TriageHistoryEntry[];
  failure: string | null;
  contacts: ClientContact[];
}) {
  const now = new Date();
  return (
    <div className="border-t border-line pt-3">
      <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted mb-2">
        Triage History
      </div>
      {failure ? (
        <ErrorBanner message={failure} />
      ) : history.length === 0 ? (
        <div className="text-body text-fg-muted">No triage activity yet.</div>
      ) : (
        <ol className="m-0 p-0 list-none border-l border-line ml-1">
          {history.map((entry) => (
            <li key={entry.id} className="relative pl-3.5 pb-2.5 text-detail">
              <span
                aria-hidden="true"
                className={cx(
                  "absolute -left-1 top-1 size-2 rounded-full",
                  entry.eventType === "email_sent" ? "bg-mail-fg" : "bg-accent",
                )}
              />
              <div className="text-fg">{historyText(entry, contacts)}</div>
              <div className="text-fg-muted">{relativeAge(entry.changedAt, now)}</div>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
