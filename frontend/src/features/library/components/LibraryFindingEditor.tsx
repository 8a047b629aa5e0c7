import { useState } from "react";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Select } from "../../../components/Select";
import { severityStyle } from "../../../components/statusStyles";
import {
  Input,
  inputClasses,
  labelClasses,
  RequiredMark,
  TextField,
} from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { LibraryFinding } from "../../../lib/records";
import { useLibraryCategories, useSaveLibraryFinding } from "../api/library";
import { severityOptions, triagePriorityOptions } from "./libraryOptions";
import { editorFields, fieldsToSave, type EditorFields } from "./libraryRules";

// The form for a new library entry (`entry` null) or for changing one.
export function LibraryFindingEditor({
  entry,
  onClose,
}: {
  entry: LibraryFinding | null;
  onClose: () => void;
}) {
  const [fields, setFields] = useState<EditorFields>(() => editorFields(entry));
  const [error, setError] = useState<string | null>(null);
  const categories = useLibraryCategories().data ?? [];
  const save = useSaveLibraryFinding();
  const toSave = fieldsToSave(fields);

  const set =
    <K extends keyof EditorFields>(key: K) =>
    (value: EditorFields[K]) =>
      setFields((before) => ({ ...before, [key]: value }));

  const submit = () => {
    if (!toSave || save.isPending) return;
    save.mutate(
      { id: entry?.id ?? null, fields: toSave },
      { onSuccess: onClose, onError: (failure) => setError(errorText(failure)) },
    );
  };

  const heading = entry ? "Edit Finding" : "New Finding";
  return (
    <DialogFrame
      onDismiss={onClose}
      onEscape={onClose}
      role="dialog"
      aria-label={heading}
      className="w-full max-w-150 max-h-[90vh] overflow-y-auto bg-surface border-line-strong rounded-dialog text-fg p-5"
    >
      <h2 className="m-0 mb-4 text-dialog font-bold">{heading}</h2>
      {error && (
        <div className="mb-3">
          <ErrorBanner message={error} onDismiss={() => setError(null)} />
        </div>
      )}
      <div className="flex flex-col gap-3.5">
        <div>
          <label htmlFor="lib-title" className={labelClasses}>
            Title <RequiredMark />
          </label>
          <Input
            id="lib-title"
            autoFocus
            value={fields.title}
            placeholder="Finding title…"
            onChange={(event) => set("title")(event.target.value)}
            className={inputClasses}
          />
        </div>
        <div>
          <div className={labelClasses}>Severity</div>
          <div className="flex flex-wrap gap-1.5" role="group" aria-label="Severity">
            {severityOptions.map((option) => {
              const chosen = fields.severity === option.value;
              const style = severityStyle(option.value);
              return (
                <Button
                  variant="bare"
                  key={option.value}
                  aria-pressed={chosen}
                  onClick={() => set("severity")(option.value)}
                  className={cx(
                    "py-1.5 px-3 rounded-control border text-body cursor-pointer",
                    chosen ? "font-semibold" : "bg-page border-line text-fg-secondary",
                  )}
                  style={
                    chosen
                      ? {
                          color: style.color,
                          background: style.background,
                          borderColor: style.border,
                        }
                      : undefined
                  }
                >
                  {option.label}
                </Button>
              );
            })}
          </div>
        </div>
        <div>
          <label htmlFor="lib-category" className={labelClasses}>
            Category
          </label>
          <Input
            id="lib-category"
            list="lib-category-list"
            value={fields.category}
            placeholder="e.g. Authentication, Network, Web Application…"
            onChange={(event) => set("category")(event.target.value)}
            className={inputClasses}
          />
          <datalist id="lib-category-list">
            {categories.map((name) => (
              <option key={name} value={name} />
            ))}
          </datalist>
        </div>
        <TextField
          id="lib-description"
          label="Description"
          rows={4}
          resizable
          value={fields.description}
          placeholder="Finding description…"
          onChange={set("description")}
        />
        <TextField
          id="lib-recommendation"
          label="Recommendation"
          rows={4}
          resizable
          value={fields.recommendation}
          placeholder="Remediation recommendation…"
          onChange={set("recommendation")}
        />
        <TextField
          id="lib-references"
          label="References"
          rows={3}
          resizable
          value={fields.references}
          placeholder="One URL or CVE per line…"
          onChange={set("references")}
        />
        <div>
          <label htmlFor="lib-priority" className={labelClasses}>
            Triage Priority
          </label>
          <Select
            id="lib-priority"
            value={fields.triagePriority}
            onChange={(event) => set("triagePriority")(event.target.value)}
            className="py-2 pl-2.5 text-control text-fg min-w-45"
          >
            {triagePriorityOptions.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </Select>
        </div>
      </div>
      <div className="flex justify-end gap-2 mt-5">
        <Button
          variant="outline"
          onClick={onClose}
          className="py-1.75 px-3.5 rounded-control text-control"
        >
          Cancel
        </Button>
        <Button
          submits
          disabled={!toSave || save.isPending}
          onClick={submit}
          className={cx(
            "py-1.75 px-3.5 rounded-control text-control font-semibold",
            !toSave && "opacity-50",
          )}
        >
          {save.isPending ? "Saving…" : "Save Finding"}
        </Button>
      </div>
    </DialogFrame>
  );
}
