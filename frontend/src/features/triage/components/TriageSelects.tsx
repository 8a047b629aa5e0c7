import type { ChangeEvent } from "react";
import { AssigneeOptions } from "../../../components/AssigneeOptions";
import { Select } from "../../../components/Select";
import { priorityColors } from "../../../components/statusStyles";
import type { ClientContact } from "../../../lib/records";
import { noChangeValue, triagePriorityChoices, triageStatusChoices } from "./triageRules";

const selectClasses = "w-full py-1 pl-2 text-detail text-fg";
const pick = (onChange: (value: string) => void) => (event: ChangeEvent<HTMLSelectElement>) =>
  onChange(event.target.value);

// Each select shows the given value; a row's selects show what is stored, so a change shows only
// once the rows are fetched again. The bulk bar's selects (`noChange`) begin with "No change".
const noChangeOption = (noChange: boolean) =>
  noChange && <option value={noChangeValue}>No change</option>;

export function TriageStatusSelect({
  value,
  onChange,
  label,
  noChange = false,
}: {
  value: string;
  onChange: (value: string) => void;
  label: string;
  noChange?: boolean;
}) {
  return (
    <Select
      aria-label={label}
      value={value}
      onChange={pick(onChange)}
      className={selectClasses}
      wide
    >
      {noChangeOption(noChange)}
      {triageStatusChoices.map((choice) => (
        <option key={choice.value} value={choice.value}>
          {choice.label}
        </option>
      ))}
    </Select>
  );
}

export function TriagePrioritySelect({
  value,
  onChange,
  label,
  noChange = false,
}: {
  value: string;
  onChange: (value: string) => void;
  label: string;
  noChange?: boolean;
}) {
  const dot = priorityColors[value];
  return (
    <span className="flex items-center gap-1.5 w-full">
      {dot && (
        <span
          aria-hidden="true"
          className="w-2 h-2 rounded-[50%] shrink-0"
          style={{ background: dot }}
        />
      )}
      <Select
        aria-label={label}
        value={value}
        onChange={pick(onChange)}
        className={selectClasses}
        wide
      >
        {noChangeOption(noChange)}
        {triagePriorityChoices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </Select>
    </span>
  );
}

// "Unassigned", the contacts, and "+ Add Assignee", whose choice the owner handles.
export function AssigneeSelect({
  value,
  onChange,
  label,
  contacts,
  loading = false,
  noChange = false,
}: {
  value: string;
  onChange: (value: string) => void;
  label: string;
  contacts: ClientContact[];
  loading?: boolean;
  noChange?: boolean;
}) {
  if (loading)
    return (
      <Select aria-label={label} disabled value="" className={selectClasses} wide>
        <option value="">Loading...</option>
      </Select>
    );
  return (
    <Select
      aria-label={label}
      value={value}
      onChange={pick(onChange)}
      className={selectClasses}
      wide
    >
      {noChangeOption(noChange)}
      <AssigneeOptions contacts={contacts} />
    </Select>
  );
}
