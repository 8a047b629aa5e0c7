import { useRef, useState } from "react";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { Icon } from "../../../components/Icon";
import { useTimers } from "../../../components/useTimers";
import { cx } from "../../../lib/classNames";

// The backup code in a box that one click selects whole, with a Copy button. When the clipboard
// refuses, the code is left selected so that Ctrl+C works at once.
export function BackupCodeBox({ code }: { code: string }) {
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const codeBox = useRef<HTMLDivElement>(null);
  const later = useTimers();

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopyFailed(false);
      setCopied(true);
      later("copied", 2000, () => setCopied(false));
    } catch {
      setCopyFailed(true);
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
    <>
      <Card className="flex items-center gap-2.5 py-3 px-3.5">
        <div
          ref={codeBox}
          data-testid="backup-code"
          data-selectable
          className="flex-1 font-[ui-monospace,SFMono-Regular,Menlo,Consolas,monospace] text-dialog font-semibold tracking-[0.5px] select-all"
        >
          {/* A code that does not fit on one line breaks only after a hyphen: a group split over two
              lines is easily copied down wrong. Each group is one unbreakable box, its hyphen with it. */}
          {code.split("-").map((group, index, groups) => (
            <span key={index} className="inline-block whitespace-nowrap">
              {index < groups.length - 1 ? `${group}-` : group}
            </span>
          ))}
        </div>
        <Button
          variant="bare"
          onClick={copy}
          className={cx(
            "inline-flex items-center gap-1.5 py-1.5 px-3 rounded-control border cursor-pointer text-body font-semibold",
            copied
              ? "border-success-line bg-success-bg text-success"
              : "border-line-strong bg-transparent text-fg",
          )}
        >
          <Icon name={copied ? "check" : "copy"} size={14} />
          {copied ? "Copied!" : "Copy"}
        </Button>
      </Card>
      {copyFailed && (
        <div className="text-warning text-body mt-2">
          Could not copy automatically. Please select the code above and copy it manually (Ctrl+C).
        </div>
      )}
    </>
  );
}
