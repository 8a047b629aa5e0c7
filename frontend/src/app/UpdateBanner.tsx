export type UpdateStatus = "idle" | "downloading" | "ready";

export function UpdateBanner({
  version,
  status,
  progress,
  onUpdate,
  onDismiss,
}: {
  version: string;
  status: UpdateStatus;
  progress: number | null;
  onUpdate: () => void;
  onDismiss: () => void;
}) {
  const text =
    status === "ready"
      ? "Restarting..."
      : status === "downloading"
        ? `Downloading update v${version}...${progress === null ? "" : ` ${progress}%`}`
        : `Version ${version} is available.`;
  return (
    <div
      role="status"
      style={{
        display: "flex",
        alignItems: "center",
        gap: 10,
        padding: "8px 14px",
        background: "rgba(31,122,138,0.15)",
        borderBottom: "1px solid rgba(31,122,138,0.4)",
        fontSize: 13,
      }}
    >
      <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="#1F7A8A" strokeWidth="2">
        <path d="M12 3v12M7 10l5 5 5-5M5 21h14" />
      </svg>
      <span style={{ flex: 1 }}>{text}</span>
      {status === "downloading" && (
        <div
          style={{
            width: 60,
            height: 4,
            background: "#3A4F5C",
            borderRadius: 2,
            overflow: "hidden",
          }}
        >
          <div style={{ width: `${progress ?? 0}%`, height: "100%", background: "#1F7A8A" }} />
        </div>
      )}
      {status === "idle" && (
        <>
          <button
            type="button"
            onClick={onUpdate}
            style={{
              padding: "4px 10px",
              background: "#1F7A8A",
              color: "#ede8e0",
              border: "none",
              borderRadius: 6,
              fontSize: 12,
              fontWeight: 600,
              cursor: "pointer",
            }}
          >
            Update Now
          </button>
          <button
            type="button"
            title="Dismiss"
            aria-label="Dismiss"
            onClick={onDismiss}
            style={{
              background: "none",
              border: "none",
              color: "#8A9BA8",
              fontSize: 16,
              cursor: "pointer",
            }}
          >
            ×
          </button>
        </>
      )}
    </div>
  );
}
