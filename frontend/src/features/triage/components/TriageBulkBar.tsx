import type { Dispatch, SetStateAction } from "react";
import { Button } from "../../../components/Button";
import type { ClientContact } from "../../../lib/records";
import type { BulkChoices } from "../api/triage";
import { AssigneeSelect, TriagePrioritySelect, TriageStatusSelect } from "./TriageSelects";
import { addAssigneeValue, bulkChoiceMade, noChangeValue } from "./triageRules";

// A bulk select's value, and its choice: "No change" is kept as null.
const bulkValue = (choice: string | null) => choice ?? noChangeValue;
const bulkChoice = (value: string) => (value === noChangeValue ? null : value);

// The bar over the table while rows are selected: per field a value or "No change", then Apply.
// Choosing to add an assignee hands over to `onAddAssignee`.
export function TriageBulkBar({
  count,
  bulk,
  setBulk,
  contacts,
  onAddAssignee,
  onApply,
  onClear,
}: {
  count: number;
  bulk: BulkChoices;
  setBulk: Dispatch<SetStateAction<BulkChoices>>;
  contacts: ClientContact[];
  onAddAssignee: () => void;
  onApply: () => void;
  onClear: () => void;
}) {
  const chooseBulkAssignee = (value: string) => {
    if (value === addAssigneeValue) {
      onAddAssignee();
      return;
    }
    setBulk((before) => ({ ...before, assignee: bulkChoice(value) }));
  };

  return (
    <div
      data-testid="bulk-bar"
      className="flex flex-wrap items-center gap-2.5 bg-elevated border border-line rounded-card py-2 px-3"
    >
      <span className="text-body font-semibold">{`${count} selected`}</span>
      <span className="w-40">
        <TriageStatusSelect
          label="Bulk status"
          noChange
          value={bulkValue(bulk.status)}
          onChange={(value) => setBulk((before) => ({ ...before, status: bulkChoice(value) }))}
        />
      </span>
      <span className="w-32">
        <TriagePrioritySelect
          label="Bulk priority"
          noChange
          value={bulkValue(bulk.priority)}
          onChange={(value) => setBulk((before) => ({ ...before, priority: bulkChoice(value) }))}
        />
      </span>
      <span className="w-40">
        <AssigneeSelect
          label="Bulk assignee"
          noChange
          value={bulkValue(bulk.assignee)}
          onChange={chooseBulkAssignee}
          contacts={contacts}
        />
      </span>
      <Button
        onClick={onApply}
        disabled={!bulkChoiceMade(bulk)}
        className="py-1 px-3 rounded-control text-body font-semibold"
      >
        Apply
      </Button>
      <Button variant="outline" onClick={onClear} className="py-1 px-3 rounded-control text-body">
        Clear
      </Button>
    </div>
  );
}
