import { useState } from "react";

export function ErrorBanner({ message, onDismiss }: { message: string; onDismiss?: () => void }) {
  const [hover, setHover] = useState(false);
  return (
    <div
      role="alert"
      style={{
        display: "flex",
        alignItems: "flex-start",
        justifyContent: "space-between",
        gap: 12,
        padding: "10px 14px",
        background: "rgba(239,68,68,0.1)",
        border: "1px solid rgba(239,68,68,0.3)",
        borderRadius: 6,
        color: "#fca5a5",
        fontSize: 15,
      }}
    >
      <span style={{ overflowWrap: "anywhere" }}>{message}</span>
      {onDismiss && (
        <button
          type="button"
          aria-label="Dismiss"
          onClick={onDismiss}
          onMouseEnter={() => setHover(true)}
          onMouseLeave={() => setHover(false)}
          style={{
            background: "none",
            border: "none",
            color: "inherit",
            cursor: "pointer",
            fontSize: 18,
            lineHeight: 1,
            opacity: hover ? 1 : 0.7,
          }}
        >
          ×
        </button>
      )}
    </div>
  );
}
