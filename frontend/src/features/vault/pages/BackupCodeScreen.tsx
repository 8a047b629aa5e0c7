import { useEffect, useRef, useState } from "react";
import { Card } from "../../../components/Card";
import { Icon } from "../../../components/Icon";
import { cx } from "../../../lib/classNames";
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
      <div className="flex justify-center mb-4">
        <div className="w-16 h-16 rounded-[50%] bg-warning/15 flex items-center justify-center text-warning">
          <Icon name="key" size={30} />
        </div>
      </div>
      <Heading>Save Your Backup Code</Heading>
      <Lead>
        If you ever forget your master password, this code is the only way to recover your data.
        Store it somewhere safe — it cannot be recovered or regenerated.
      </Lead>
      <Card className="flex items-center gap-2.5 py-3 px-3.5">
        <div
          ref={codeBox}
          data-testid="backup-code"
          className="flex-1 font-[ui-monospace,SFMono-Regular,Menlo,Consolas,monospace] text-[17px] font-semibold select-all wrap-anywhere"
        >
          {backupCode}
        </div>
        <button
          type="button"
          onClick={copy}
          className={cx(
            "py-1.5 px-3 rounded-control border cursor-pointer text-[13px] font-semibold",
            copied
              ? "border-green-800 bg-success-bg text-success"
              : "border-line-strong bg-transparent text-fg",
          )}
        >
          {copied ? "Copied!" : "Copy"}
        </button>
      </Card>
      {copyFailed && (
        <div className="text-warning text-[13px] mt-2">
          Could not copy automatically. Please select the code above and copy it manually (Ctrl+C).
        </div>
      )}
      <div className="mt-3.5 py-2.5 px-3 rounded-card bg-warning/10 border border-warning/35 text-amber-400 text-[13px]">
        Write this down or save it in a password manager. Without it, a forgotten password means
        permanent data loss.
      </div>
      <label className="flex items-center gap-2 mt-4 text-[14px] cursor-pointer">
        <input
          type="checkbox"
          checked={confirmed}
          onChange={(event) => setConfirmed(event.target.checked)}
          className="accent-accent w-4 h-4"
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
