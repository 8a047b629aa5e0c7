import { useState, type CSSProperties, type ReactNode } from "react";
import logo from "../../../assets/orvanta-labs-logo-dark.png";
import { Spinner } from "../../../components/Spinner";
import { overlayStyle } from "../../../components/overlayStyle";

// Pieces shared by the first-run, backup-code and unlock screens.

// These screens are shown alone, so there is nothing behind the overlay to blur; a backdrop filter
// also leaves the panel unpainted in WebKitGTK without GPU compositing, so none is used.
export function AuthOverlay({ width, children }: { width: number; children: ReactNode }) {
  return (
    <div style={overlayStyle(2000)}>
      <div
        style={{
          width,
          maxWidth: "92vw",
          background: "#232F38",
          border: "1px solid #3A4F5C",
          borderRadius: 14,
          boxShadow: "0 24px 64px rgba(0,0,0,0.6)",
          padding: "32px 32px 28px",
          color: "#ede8e0",
        }}
      >
        {children}
      </div>
    </div>
  );
}

export function AppLogo() {
  return (
    <div style={{ display: "flex", justifyContent: "center", marginBottom: 18 }}>
      <img src={logo} alt="OrvantaReport" width={96} height={96} style={{ borderRadius: 18 }} />
    </div>
  );
}

export function Heading({ children }: { children: ReactNode }) {
  return (
    <h1 style={{ fontSize: 22, fontWeight: 700, textAlign: "center", margin: "0 0 8px" }}>
      {children}
    </h1>
  );
}

export function Lead({ children }: { children: ReactNode }) {
  return (
    <p style={{ fontSize: 14, color: "#8A9BA8", textAlign: "center", margin: "0 0 20px" }}>
      {children}
    </p>
  );
}

export function AuthError({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <div
      role="alert"
      style={{
        background: "#1c1015",
        border: "1px solid #5b2030",
        color: "#f87171",
        borderRadius: 8,
        padding: "9px 12px",
        fontSize: 14,
        marginBottom: 14,
      }}
    >
      {message}
    </div>
  );
}

export const fieldLabel: CSSProperties = {
  display: "block",
  fontSize: 13,
  fontWeight: 600,
  color: "#8A9BA8",
  marginBottom: 6,
};

export function inputStyle(focused: boolean): CSSProperties {
  return {
    width: "100%",
    padding: "10px 12px",
    background: "#253640",
    border: `1px solid ${focused ? "#1F7A8A" : "#3A4F5C"}`,
    borderRadius: 8,
    color: "#ede8e0",
    fontSize: 15,
    outline: "none",
  };
}

export interface SecretFieldProps {
  id: string;
  label: string;
  value: string;
  placeholder: string;
  disabled: boolean;
  autoFocus?: boolean;
  onChange: (value: string) => void;
  onEnter: () => void;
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
  const [focused, setFocused] = useState(false);
  return (
    <div>
      <label htmlFor={id} style={fieldLabel}>
        {label}
      </label>
      <div style={{ position: "relative" }}>
        <input
          id={id}
          type={shown ? "text" : "password"}
          value={value}
          placeholder={placeholder}
          disabled={disabled}
          autoFocus={autoFocus}
          autoComplete="off"
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              onEnter();
            }
          }}
          style={{ ...inputStyle(focused), paddingRight: 40 }}
        />
        <button
          type="button"
          tabIndex={-1}
          aria-label={shown ? "Hide password" : "Show password"}
          onClick={() => setShown((s) => !s)}
          style={{
            position: "absolute",
            right: 6,
            top: "50%",
            transform: "translateY(-50%)",
            background: "none",
            border: "none",
            color: "#8A9BA8",
            cursor: "pointer",
            padding: 4,
            lineHeight: 0,
          }}
        >
          <EyeIcon crossed={shown} />
        </button>
      </div>
    </div>
  );
}

function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg
      width="18"
      height="18"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
    >
      <path d="M1 12s4-7 11-7 11 7 11 7-4 7-11 7S1 12 1 12z" />
      <circle cx="12" cy="12" r="3" />
      {crossed && <line x1="3" y1="3" x2="21" y2="21" />}
    </svg>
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
    <button
      type="button"
      disabled={!enabled}
      onClick={onClick}
      style={{
        width: "100%",
        marginTop: 18,
        padding: "11px 16px",
        borderRadius: 8,
        border: "none",
        fontSize: 15,
        fontWeight: 600,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 8,
        background: enabled ? "#1F7A8A" : "#3A4F5C",
        color: enabled ? "#ede8e0" : "#8A9BA8",
        cursor: enabled ? "pointer" : "not-allowed",
      }}
    >
      {busy ? (
        <>
          <Spinner size={16} color="#ede8e0" />
          {busyLabel}
        </>
      ) : (
        children
      )}
    </button>
  );
}

export function FieldNote({ color, children }: { color: string; children: ReactNode }) {
  return <div style={{ fontSize: 12, color, marginTop: 6 }}>{children}</div>;
}
