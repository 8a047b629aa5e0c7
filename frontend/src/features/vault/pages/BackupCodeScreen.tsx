import { useEffect, useRef, useState } from "react";
import { AuthOverlay, Heading, Lead, PrimaryButton } from "../components/authLayout";

export function BackupCodeScreen({
  backupCode,
  onComplete,
}: {
  backupCode: string;
  onComplete: () => void;
}) {
  const [confirmed, setConfirmed] = useState(false);
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const codeBox = useRef<HTMLDivElement>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(backupCode);
      setCopyFailed(false);
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 2000);
    } catch {
      setCopyFailed(true);
      // Leave the code selected so that Ctrl+C works at once.
      const box = codeBox.current;
      const selection = window.getSelection();
      if (box && selection) {
        const range = document.createRange();
        range.selectNodeContents(box);
        selection.removeAllRanges();
        selection.addRange(range);
      }
    }
  };

  return (
    <AuthOverlay width={480}>
      <div style={{ display: "flex", justifyContent: "center", marginBottom: 16 }}>
        <div
          style={{
            width: 64,
            height: 64,
            borderRadius: "50%",
            background: "rgba(245,158,11,0.15)",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            color: "#f59e0b",
          }}
        >
          <svg
            width="30"
            height="30"
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            strokeWidth="2"
          >
            <circle cx="7.5" cy="15.5" r="4.5" />
            <path d="M10.7 12.3 21 2M16 7l3 3M18.5 4.5l2 2" />
          </svg>
        </div>
      </div>
      <Heading>Save Your Backup Code</Heading>
      <Lead>
        If you ever forget your master password, this code is the only way to recover your data.
        Store it somewhere safe — it cannot be recovered or regenerated.
      </Lead>
      <div
        style={{
          display: "flex",
          alignItems: "center",
          gap: 10,
          background: "#253640",
          border: "1px solid #3A4F5C",
          borderRadius: 8,
          padding: "12px 14px",
        }}
      >
        <div
          ref={codeBox}
          data-testid="backup-code"
          style={{
            flex: 1,
            fontFamily: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
            fontSize: 17,
            fontWeight: 600,
            userSelect: "all",
            WebkitUserSelect: "all",
            overflowWrap: "anywhere",
          }}
        >
          {backupCode}
        </div>
        <button
          type="button"
          onClick={copy}
          style={{
            padding: "6px 12px",
            borderRadius: 6,
            border: `1px solid ${copied ? "#166534" : "#4A6272"}`,
            background: copied ? "#0a1a15" : "transparent",
            color: copied ? "#22c55e" : "#ede8e0",
            cursor: "pointer",
            fontSize: 13,
            fontWeight: 600,
          }}
        >
          {copied ? "Copied!" : "Copy"}
        </button>
      </div>
      {copyFailed && (
        <div style={{ color: "#f59e0b", fontSize: 13, marginTop: 8 }}>
          Could not copy automatically. Please select the code above and copy it manually (Ctrl+C).
        </div>
      )}
      <div
        style={{
          marginTop: 14,
          padding: "10px 12px",
          borderRadius: 8,
          background: "rgba(245,158,11,0.1)",
          border: "1px solid rgba(245,158,11,0.35)",
          color: "#fbbf24",
          fontSize: 13,
        }}
      >
        Write this down or save it in a password manager. Without it, a forgotten password means
        permanent data loss.
      </div>
      <label
        style={{
          display: "flex",
          alignItems: "center",
          gap: 8,
          marginTop: 16,
          fontSize: 14,
          cursor: "pointer",
        }}
      >
        <input
          type="checkbox"
          checked={confirmed}
          onChange={(event) => setConfirmed(event.target.checked)}
          style={{ accentColor: "#1F7A8A", width: 16, height: 16 }}
        />
        I have saved my backup code in a safe place
      </label>
      <PrimaryButton
        enabled={confirmed}
        busy={false}
        busyLabel=""
        onClick={() => confirmed && onComplete()}
      >
        Continue
      </PrimaryButton>
    </AuthOverlay>
  );
}
