import { Button } from "../../../../components/Button";
import { navigationStore } from "../../../../stores/navigationStore";
import { StepFrame } from "./stepParts";
import type { Onboarding } from "./useOnboarding";

// The end of the tour: on to the dashboard, or to the configuration to set up sending e-mail.
export function DoneStep({ wizard }: { wizard: Onboarding }) {
  const { error, wording, finish } = wizard;
  return (
    <StepFrame error={error}>
      <div className="text-center py-4">
        <div
          aria-hidden="true"
          className="mx-auto mb-4 w-14 h-14 rounded-[50%] bg-success/15 text-success-fg text-mark flex items-center justify-center"
        >
          ✓
        </div>
        <h2 className="text-headline font-bold m-0 mb-2">You&apos;re all set!</h2>
        <p className="text-control text-fg-secondary m-0 mb-3">{wording.doneText}</p>
        <p className="text-control text-fg-secondary m-0 mb-5">
          Would you like to go straight to your dashboard, or set up email sending for triage
          notifications first?
        </p>
        <div className="grid grid-cols-2 gap-3">
          <Button
            onClick={() =>
              finish(() => navigationStore.getState().navigateTo({ page: "dashboard" }))
            }
            className="py-3.5 rounded-card text-item font-semibold"
          >
            Go to Dashboard
          </Button>
          <Button
            variant="outline"
            onClick={() =>
              finish(() => navigationStore.getState().navigateTo({ page: "configuration" }))
            }
            className="py-3.5 rounded-card text-item font-semibold"
          >
            Set Up Email Sending
          </Button>
        </div>
      </div>
    </StepFrame>
  );
}
