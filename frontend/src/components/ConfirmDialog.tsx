import { overlayStyle } from "./overlayStyle";

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

// The owner shows and hides the dialog; a click on the dimmed page does not close it.
export function ConfirmDialog({
  title,
  message,
  confirmLabel,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const button = { padding: "7px 14px", borderRadius: 6, fontSize: 14, cursor: "pointer" };
  return (
    <div style={overlayStyle(1000, 0.7)}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
        style={{
          background: "#253640",
          border: "1px solid #4A6272",
          borderRadius: 10,
          maxWidth: 380,
          width: "100%",
          padding: 20,
        }}
      >
        <h2 id="confirm-dialog-title" style={{ fontSize: 17, fontWeight: 700, margin: 0 }}>
          {title}
        </h2>
        <p style={{ color: "#8A9BA8", fontSize: 14, margin: "10px 0 18px" }}>{message}</p>
        <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
          <button
            type="button"
            onClick={onCancel}
            style={{
              ...button,
              background: "transparent",
              border: "1px solid #4A6272",
              color: "#ede8e0",
            }}
          >
            Cancel
          </button>
          <button
            type="button"
            onClick={onConfirm}
            style={{
              ...button,
              background: "rgba(239,68,68,0.12)",
              border: "1px solid rgba(239,68,68,0.35)",
              color: "#fca5a5",
            }}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
