import { Button } from "../../../../components/Button";
import { TextField } from "../../../../components/TextField";
import { BackButton, footerButton, Heading, Lead, SkipButton, StepFrame } from "./stepParts";
import type { Onboarding } from "./useOnboarding";

// The first client (for an internal team, its own environment). Skipping it forgets one made before.
export function ClientStep({ wizard }: { wizard: Onboarding }) {
  const { error, busy, goTo, wording, clientName, setClientName, contactEmail, setContactEmail } =
    wizard;
  const { forgetClient, saveClient } = wizard;
  return (
    <StepFrame
      error={error}
      footer={
        <>
          <SkipButton
            onSkip={() => {
              forgetClient();
              goTo(4);
            }}
          />
          <div className="flex gap-2">
            <BackButton onBack={() => goTo(2)} />
            <Button
              disabled={clientName.trim() === "" || busy}
              onClick={saveClient}
              className={footerButton}
            >
              {busy ? "Creating..." : "Continue"}
            </Button>
          </div>
        </>
      }
    >
      <Heading>{wording.clientHeading}</Heading>
      <Lead>{wording.clientText}</Lead>
      <TextField
        id="onboarding-client-name"
        label={wording.clientLabel}
        required
        value={clientName}
        onChange={setClientName}
        placeholder={wording.clientPlaceholder}
        className="mb-4"
      />
      <TextField
        id="onboarding-contact-email"
        label="Contact Email (optional)"
        type="email"
        value={contactEmail}
        onChange={setContactEmail}
        placeholder="security@example.com"
      />
    </StepFrame>
  );
}
