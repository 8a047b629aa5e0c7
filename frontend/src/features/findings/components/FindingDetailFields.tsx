import { useEffect, useState } from "react";
import { Button } from "../../../components/Button";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { inputClasses, labelClasses } from "../../../components/TextField";
import { severityStyle } from "../../../components/statusStyles";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { FindingDetail } from "../../../lib/records";
import { saveFindingNotes } from "../api/findings";
import { hostAddress } from "./findingRules";
import { useFlag } from "./useFlag";

const severityOptions: [number, string][] = [
  [4, "Critical"],
  [3, "High"],
  [2, "Medium"],
  [1, "Low"],
  [0, "Informational"],
];

// The consultant's severity: `value` is the override (null for none), `pending` the severity shown.
// Choosing the active one again drops the override.
export function SeverityPicker({
  value,
  pending,
  onChange,
}: {
  value: number | null;
  pending: number;
  onChange: (severity: number | null) => void;
}) {
  return (
    <section>
      <div className={labelClasses}>Severity</div>
      <div className="flex gap-2 flex-wrap items-center">
        {severityOptions.map(([option, label]) => {
          const style = severityStyle(option);
          const active = pending === option;
          return (
            <Button
              variant="bare"
              key={option}
              aria-pressed={active}
              onClick={() => onChange(value === option ? null : option)}
              className={cx(
                "border rounded-control py-1.5 px-3 text-body font-semibold cursor-pointer",
                !active && "bg-transparent border-line text-fg-secondary",
              )}
              style={
                active
                  ? {
                      color: style.color,
                      background: style.background,
                      borderColor: style.border,
                    }
                  : undefined
              }
            >
              {label}
            </Button>
          );
        })}
        {value !== null && (
          <Button variant="link" className="text-body" onClick={() => onChange(null)}>
            Reset to original
          </Button>
        )}
      </div>
    </section>
  );
}

export function TextArea({
  id,
  label,
  value,
  placeholder,
  onChange,
}: {
  id: string;
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}) {
  return (
    <section>
      <label htmlFor={id} className={labelClasses}>
        {label}
      </label>
      <textarea
        id={id}
        rows={6}
        value={value}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
        className={cx(inputClasses, "resize-y")}
      />
    </section>
  );
}

// The private notes, saved when the field loses the focus; every record that arrives resets them.
export function NotesSection({ finding }: { finding: FindingDetail }) {
  const [notes, setNotes] = useState(finding.notes ?? "");
  const [notesError, setNotesError] = useState<string | null>(null);
  const [notesSaved, showNotesSaved] = useFlag();

  useEffect(() => setNotes(finding.notes ?? ""), [finding]);

  const saveNotes = () => {
    setNotesError(null);
    saveFindingNotes(finding.id, notes).then(showNotesSaved, (error: unknown) =>
      setNotesError(`Failed to save notes: ${errorText(error)}`),
    );
  };

  return (
    <section>
      <label htmlFor="finding-notes" className={cx(labelClasses, "flex gap-2 items-baseline")}>
        Notes
        <span className="font-normal text-fg-muted text-detail">
          Private notes — never included in reports
        </span>
        {notesSaved && <span className="text-success font-normal">Saved ✓</span>}
      </label>
      <textarea
        id="finding-notes"
        rows={3}
        value={notes}
        placeholder="Add private notes about this finding..."
        onChange={(event) => setNotes(event.target.value)}
        onBlur={saveNotes}
        className={cx(inputClasses, "resize-y")}
      />
      {notesError && (
        <div className="mt-2">
          <ErrorBanner message={notesError} onDismiss={() => setNotesError(null)} />
        </div>
      )}
    </section>
  );
}

// What the scan recorded: the hosts the finding was seen on and the plugin's output.
export function FindingEvidence({ finding }: { finding: FindingDetail }) {
  return (
    <>
      {finding.affectedHosts.length > 0 && (
        <section>
          <div className={labelClasses}>Affected Systems</div>
          <ul className="m-0 p-0 list-none border border-line rounded-card" data-selectable>
            {finding.affectedHosts.map((host, index) => (
              <li
                key={index}
                className="flex items-center gap-3 py-1.5 px-3 border-b border-line last:border-b-0 text-body"
              >
                <span className="font-mono">{hostAddress(host)}</span>
                {host.operatingSystem && (
                  <span className="text-fg-secondary">{host.operatingSystem}</span>
                )}
                {host.serviceName && (
                  <span className="ml-auto text-fg-muted">{host.serviceName}</span>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}
      {finding.pluginOutput && (
        <section>
          <div className={labelClasses}>Plugin Output</div>
          <pre
            data-selectable
            className="m-0 p-3 bg-page border border-line rounded-card font-mono text-detail whitespace-pre-wrap wrap-anywhere"
          >
            {finding.pluginOutput}
          </pre>
        </section>
      )}
    </>
  );
}

const hints: [keyof Hints, string][] = [
  ["p", "Prev"],
  ["n", "Next"],
  ["r", "Reviewed"],
  ["d", "Dismiss"],
  ["s", "Save"],
];
export type Hints = Record<"p" | "n" | "r" | "d" | "s", boolean>;

export function ShortcutHints({ available }: { available: Hints }) {
  return (
    <div
      className="fixed bottom-3 left-1/2 -translate-x-1/2 flex gap-3 py-1.5 px-3 bg-elevated border border-line rounded-panel text-detail shadow-menu"
      aria-label="Keyboard shortcuts"
    >
      {hints.map(([key, label]) => (
        <span
          key={key}
          className={cx(
            "flex items-center gap-1",
            available[key] ? "text-fg" : "text-fg-muted opacity-50",
          )}
        >
          <kbd className="font-mono border border-line-strong rounded-chip px-1">
            {key.toUpperCase()}
          </kbd>
          {label}
        </span>
      ))}
    </div>
  );
}
