import type { ReactNode } from "react";
import { DialogFrame } from "../../../components/DialogFrame";
import { IconButton } from "../../../components/IconButton";
import { cx } from "../../../lib/classNames";
import { ClientStep } from "./onboarding/ClientStep";
import { DoneStep } from "./onboarding/DoneStep";
import { FirmStep } from "./onboarding/FirmStep";
import { ScanStep } from "./onboarding/ScanStep";
import { useOnboarding, type Onboarding } from "./onboarding/useOnboarding";
import { WelcomeStep } from "./onboarding/WelcomeStep";
import { stepCount } from "./onboardingSteps";

function Dots({ step }: { step: number }) {
  return (
    <div className="flex items-center gap-1.5" aria-label={`Step ${step} of ${stepCount}`}>
      {Array.from({ length: stepCount }, (_, index) => {
        const number = index + 1;
        return (
          <span
            key={number}
            data-testid="onboarding-dot"
            className={cx(
              "h-2 rounded-[4px]",
              number === step ? "w-6" : "w-2",
              number <= step ? "bg-accent" : "bg-line-strong",
              number < step && "opacity-50",
            )}
          />
        );
      })}
    </div>
  );
}

const steps: Record<number, (props: { wizard: Onboarding }) => ReactNode> = {
  1: WelcomeStep,
  2: FirmStep,
  3: ClientStep,
  4: ScanStep,
};

// The first-run tour over the frame: who the user is, the firm, a first client, a first engagement
// with its scan, and where to go next. Every step may be skipped; closing marks onboarding done.
export function OnboardingWizard({ onComplete }: { onComplete: () => void }) {
  const wizard = useOnboarding(onComplete);
  const { step, finish } = wizard;
  const Step = steps[step] ?? DoneStep;

  return (
    <DialogFrame
      dim={75}
      onEscape={() => finish()}
      role="dialog"
      aria-modal="true"
      aria-label="Onboarding"
      className="w-150 max-w-[92vw] max-h-[88vh] flex flex-col bg-sidebar border-line rounded-panel shadow-panel text-fg"
    >
      <div className="flex items-center justify-between pt-4 px-5 pb-2">
        <Dots step={step} />
        <IconButton
          label="Skip onboarding"
          title="Skip onboarding"
          onClick={() => finish()}
          className="text-fg-secondary text-step leading-none hover:text-fg"
        >
          ×
        </IconButton>
      </div>
      <Step wizard={wizard} />
    </DialogFrame>
  );
}
