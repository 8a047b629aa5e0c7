import { useState, type ReactNode } from "react";
import logo from "../../../assets/orvanta-labs-logo-dark.png";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { Icon } from "../../../components/Icon";
import { IconButton } from "../../../components/IconButton";
import { Spinner } from "../../../components/Spinner";
import { Input } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";

// Pieces shared by the first-run, backup-code and unlock screens.

// These screens are shown alone, so there is nothing behind the overlay to blur; a backdrop filter
// also leaves the panel unpainted in WebKitGTK without GPU compositing, so none is used.
export function AuthOverlay({ width, children }: { width: number; children: ReactNode }) {
  return (
    <DialogFrame
      layer="screen"
      className="max-w-[92vw] bg-sidebar border-line rounded-panel shadow-panel pt-8 px-8 pb-7 text-fg"
      style={{ width }}
    >
      {children}
    </DialogFrame>
  );
}

export function AppLogo() {
  return (
    <div className="flex justify-center mb-4.5">
      <img src={logo} alt="OrvantaReport" width={96} height={96} className="rounded-[18px]" />
    </div>
  );
}

export function Heading({ children }: { children: ReactNode }) {
  return <h1 className="text-headline font-bold text-center mt-0 mx-0 mb-2">{children}</h1>;
}

export function Lead({ children }: { children: ReactNode }) {
  return <p className="text-control text-fg-secondary text-center mt-0 mx-0 mb-5">{children}</p>;
}

export function AuthError({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <div
      role="alert"
      className="bg-danger-bg border border-danger-line text-danger-fg rounded-card py-2.25 px-3 text-control mb-3.5"
    >
      {message}
    </div>
  );
}

export const fieldLabel = "block text-body font-semibold text-fg-secondary mb-1.5";

// A text field on the dark surface whose border turns to the accent while it has the focus. The
// caller gives the side paddings.
export const inputBase =
  "w-full py-2.5 bg-surface border border-line rounded-card text-fg text-item outline-none focus:border-accent";

export interface SecretFieldProps {
  id: string;
  label: string;
  value: string;
  placeholder: string;
  disabled: boolean;
  autoFocus?: boolean;
  onChange: (value: string) => void;
  // What Enter does in the field; without it Enter does nothing.
  onEnter?: () => void;
}

// A password field with our own show/hide eye (the web view's reveal button is hidden by the
// stylesheet).
export function SecretField({
  id,
  label,
  value,
  placeholder,
  disabled,
  autoFocus,
  onChange,
  onEnter,
}: SecretFieldProps) {
  const [shown, setShown] = useState(false);
  return (
    <div>
      <label htmlFor={id} className={fieldLabel}>
        {label}
      </label>
      <div className="relative">
        <Input
          id={id}
          type={shown ? "text" : "password"}
          value={value}
          placeholder={placeholder}
          disabled={disabled}
          autoFocus={autoFocus}
          autoComplete="off"
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && onEnter) {
              event.preventDefault();
              onEnter();
            }
          }}
          className={cx(inputBase, "pl-3 pr-10")}
        />
        <IconButton
          tabIndex={-1}
          label={shown ? "Hide password" : "Show password"}
          onClick={() => setShown((s) => !s)}
          className="absolute right-1.5 top-1/2 -translate-y-1/2 text-fg-secondary p-1 leading-0"
        >
          <Icon name={shown ? "eye-off" : "eye"} size={18} />
        </IconButton>
      </div>
    </div>
  );
}

export function PrimaryButton({
  enabled,
  busy,
  busyLabel,
  onClick,
  children,
}: {
  enabled: boolean;
  busy: boolean;
  busyLabel: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Button
      disabled={!enabled}
      onClick={onClick}
      className="w-full mt-4.5 py-2.75 px-4 rounded-card text-item font-semibold flex items-center justify-center gap-2"
    >
      {busy ? (
        <>
          <Spinner size={16} color="var(--color-fg)" />
          {busyLabel}
        </>
      ) : (
        children
      )}
    </Button>
  );
}

// A small line under a field, in the colour given (a palette variable).
export function FieldNote({ color, children }: { color: string; children: ReactNode }) {
  return (
    <div className="text-detail mt-1.5" style={{ color }}>
      {children}
    </div>
  );
}
