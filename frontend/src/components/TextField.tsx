import type { ComponentPropsWithRef, HTMLInputTypeAttribute } from "react";
import { cx } from "../lib/classNames";

export const inputClasses =
  "w-full py-2 px-2.5 bg-page border border-line-strong rounded-control text-fg text-control outline-none focus:border-accent";

export const labelClasses = "block text-body font-semibold text-fg-secondary mb-1.5";

// The quiet look of the engagement dialogs: a label of normal weight over a field with wider
// padding and no accent line on focus, the label and the field in a column that shares a row.
export const quietFieldClasses = "flex flex-col gap-1.5 min-w-0 flex-1";
export const quietLabelClasses = "text-body text-fg-secondary";
const quietInputClasses =
  "w-full bg-page border border-line-strong rounded-control py-2 px-3 text-control text-fg";

// An input that TextField's labelled field does not fit (a search box, a check box, the hidden
// input of a file picker, a title edited in place): its look is the caller's, given as classes
// (inputClasses for the look of a field).
export function Input(props: ComponentPropsWithRef<"input">) {
  return <input {...props} />;
}

// The red star after the label of a field that must be filled in.
export function RequiredMark() {
  return <span className="text-danger">*</span>;
}

export interface TextFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  required?: boolean;
  type?: HTMLInputTypeAttribute;
  // A multi-line field: its starting height in rows, and whether the user may make it taller.
  rows?: number;
  resizable?: boolean;
  autoFocus?: boolean;
  className?: string;
  quiet?: boolean;
}

// A labelled text field of the dialogs and the wizard.
export function TextField({
  id,
  label,
  value,
  onChange,
  placeholder,
  required,
  type = "text",
  rows,
  resizable,
  autoFocus,
  className,
  quiet = false,
}: TextFieldProps) {
  const input = quiet ? quietInputClasses : inputClasses;
  return (
    <div className={cx(quiet && quietFieldClasses, className) || undefined}>
      <label htmlFor={id} className={quiet ? quietLabelClasses : labelClasses}>
        {label}
        {required && (
          <>
            {" "}
            <RequiredMark />
          </>
        )}
      </label>
      {rows === undefined ? (
        <input
          id={id}
          type={type}
          value={value}
          placeholder={placeholder}
          autoFocus={autoFocus}
          onChange={(event) => onChange(event.target.value)}
          className={input}
        />
      ) : (
        <textarea
          id={id}
          rows={rows}
          value={value}
          placeholder={placeholder}
          onChange={(event) => onChange(event.target.value)}
          className={cx(input, resizable ? "resize-y min-h-18" : "resize-none")}
        />
      )}
    </div>
  );
}
