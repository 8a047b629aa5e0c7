import { Button } from "../../../../components/Button";
import { labelClasses, TextField } from "../../../../components/TextField";
import { counted } from "../onboardingSteps";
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

// A first engagement of the client made in the step before, with its first scan. Without a client
// there is nothing to import into.
export function ScanStep({ wizard }: { wizard: Onboarding }) {
  const { error, busy, goTo, wording, clientId, imported, engagementName, setEngagementName } =
    wizard;
  const { parsed, scanName, chooseScanFile, dropScanFile, importReady, importScan } = wizard;
  const body =
    clientId === null ? (
      <div className="text-center py-6">
        <p className="text-control text-fg-secondary m-0 mb-4">
          {`You need to create a ${wording.missingClientWord} before importing a scan.`}
        </p>
        <Button onClick={() => goTo(3)} className={footerButton}>
          Go Back and Create One
        </Button>
      </div>
    ) : imported ? (
      <div className="bg-success-bg border border-success-line rounded-card p-4 text-center">
        <div className="text-success-fg font-semibold text-item mb-1">
          Scan imported successfully!
        </div>
        <div className="text-control text-fg-secondary">
          {`${counted(imported.hosts, "host")} and ${counted(imported.findings, "finding")} imported.`}
        </div>
      </div>
    ) : (
      <>
        <Heading>Import your first scan</Heading>
        <Lead>{wording.importText}</Lead>
        <TextField
          id="onboarding-engagement-name"
          label="Engagement Name"
          required
          value={engagementName}
          onChange={setEngagementName}
          placeholder={wording.engagementPlaceholder}
          className="mb-4"
        />
        <div className={labelClasses}>Nessus File</div>
        {parsed ? (
          <div className="flex items-center gap-3 p-3 bg-page border border-line rounded-card">
            <span aria-hidden="true" className="text-headline">
              📄
            </span>
            <div className="flex-1 min-w-0">
              <div className="font-semibold truncate">{scanName}</div>
              <div className="text-detail text-fg-secondary">
                {`${counted(parsed.hosts.length, "host")} · ${counted(parsed.findings.length, "finding")}`}
              </div>
            </div>
            <Button variant="link" onClick={dropScanFile} className="text-body">
              Change
            </Button>
          </div>
        ) : (
          <DashedButton onClick={() => void chooseScanFile()}>Select .nessus file</DashedButton>
        )}
      </>
    );
  const footer =
    clientId !== null && imported ? (
      <>
        <span />
        <Button onClick={() => goTo(5)} className={footerButton}>
          Continue
        </Button>
      </>
    ) : (
      <>
        <SkipButton onSkip={() => goTo(5)} />
        <div className="flex gap-2">
          <BackButton onBack={() => goTo(3)} />
          {clientId !== null && (
            <Button disabled={!importReady} onClick={importScan} className={footerButton}>
              {busy ? "Importing..." : "Import & Continue"}
            </Button>
          )}
        </div>
      </>
    );
  return (
    <StepFrame error={error} footer={footer}>
      {body}
    </StepFrame>
  );
}
