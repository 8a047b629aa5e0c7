import type { ReactNode } from "react";
import { Button } from "../../../../components/Button";

export const footerButton = "py-2 px-4 rounded-control text-control font-semibold";

export function Heading({ children }: { children: ReactNode }) {
  return <h2 className="text-step font-bold m-0 mb-2">{children}</h2>;
}

export function Lead({ children }: { children: ReactNode }) {
  return <p className="text-control text-fg-secondary m-0 mb-5">{children}</p>;
}

export function DashedButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <Button
      variant="bare"
      onClick={onClick}
      className="w-full py-3.5 px-3 bg-page border border-dashed border-line-strong rounded-card text-fg-secondary text-control cursor-pointer hover:border-accent hover:text-fg"
    >
      {children}
    </Button>
  );
}

export function SkipButton({ onSkip }: { onSkip: () => void }) {
  return (
    <Button variant="link" onClick={onSkip} className="text-fg-secondary text-control">
      Skip for now
    </Button>
  );
}

export function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <Button variant="outline" onClick={onBack} className={footerButton}>
      Back
    </Button>
  );
}

// A step's part of the dialog: the scrolling body under the step's error, and its footer bar.
export function StepFrame({
  error,
  footer,
  children,
}: {
  error: string | null;
  footer?: ReactNode;
  children: ReactNode;
}) {
  return (
    <>
      <div className="flex-1 overflow-y-auto px-6 pt-2 pb-5">
        {error && (
          <div
            role="alert"
            className="bg-danger-bg border border-danger-line text-danger-fg rounded-card py-2.25 px-3 text-control mb-4 wrap-anywhere"
          >
            {error}
          </div>
        )}
        {children}
      </div>
      {footer && (
        <div className="flex items-center justify-between border-t border-line py-3.5 px-6">
          {footer}
        </div>
      )}
    </>
  );
}
