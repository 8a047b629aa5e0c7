import { Button } from "../../../../components/Button";
import { Input, labelClasses, TextField } from "../../../../components/TextField";
import { logoFileTypes } from "../../../../lib/logoImage";
import {
  BackButton,
  DashedButton,
  footerButton,
  Heading,
  Lead,
  SkipButton,
  StepFrame,
} from "./stepParts";
import type { Onboarding } from "./useOnboarding";

// The firm's (or organisation's) name and logo.
export function FirmStep({ wizard }: { wizard: Onboarding }) {
  const { error, busy, goTo, wording, firmName, setFirmName, firmLogo, setFirmLogo } = wizard;
  const { logoError, logoInput, chooseLogo, saveFirm } = wizard;
  return (
    <StepFrame
      error={error}
      footer={
        <>
          <SkipButton onSkip={() => goTo(3)} />
          <div className="flex gap-2">
            <BackButton onBack={() => goTo(1)} />
            <Button
              disabled={firmName.trim() === "" || busy}
              onClick={saveFirm}
              className={footerButton}
            >
              {busy ? "Saving..." : "Continue"}
            </Button>
          </div>
        </>
      }
    >
      <Heading>{wording.firmLabel}</Heading>
      <Lead>{wording.firmText}</Lead>
      <TextField
        id="onboarding-firm-name"
        label={wording.firmLabel}
        required
        value={firmName}
        onChange={setFirmName}
        placeholder={wording.firmPlaceholder}
        className="mb-4"
      />
      <div className={labelClasses}>Logo (optional)</div>
      <Input
        ref={logoInput}
        type="file"
        accept={logoFileTypes}
        hidden
        data-testid="onboarding-logo-input"
        onChange={chooseLogo}
      />
      {firmLogo ? (
        <div className="flex items-center gap-3">
          <img src={firmLogo} alt="Logo preview" className="max-h-10 max-w-40" />
          <Button
            variant="link"
            onClick={() => setFirmLogo(null)}
            className="text-danger-fg text-body"
          >
            Remove
          </Button>
        </div>
      ) : (
        <DashedButton onClick={() => logoInput.current?.click()}>Upload PNG or JPEG</DashedButton>
      )}
      {logoError && <div className="text-danger-fg text-detail mt-1.5">{logoError}</div>}
    </StepFrame>
  );
}
