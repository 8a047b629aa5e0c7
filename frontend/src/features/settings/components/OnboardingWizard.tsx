import { useQueryClient } from "@tanstack/react-query";
import { useRef, useState, type ChangeEvent, type ReactNode } from "react";
import logo from "../../../assets/orvanta-labs-logo-dark.png";
import { Button } from "../../../components/Button";
import { DialogFrame } from "../../../components/DialogFrame";
import { IconButton } from "../../../components/IconButton";
import { Input, labelClasses, TextField } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { logoFileTypes, prepareLogo } from "../../../lib/logoImage";
import { invalidations, markStale } from "../../../lib/queryKeys";
import type { ParsedNessusScan } from "../../../lib/records";
import { openFileDialog } from "../../../lib/shell";
import { navigationStore } from "../../../stores/navigationStore";
import { createClient } from "../../clients/api/clients";
import { createEngagement } from "../../engagements/api/engagements";
import { getScans, importNessusScan, parseNessusFile } from "../../scans/api/scans";
import { setSetting } from "../api/settings";
import { canImport, counted, stepCount, wordingFor, type UserType } from "./onboardingSteps";

const userTypes: { type: UserType; title: string; text: string }[] = [
  {
    type: "consultant",
    title: "I'm a Security Consultant",
    text: "I work with multiple clients and need to manage findings, generate client-ready reports, and send remediation notifications.",
  },
  {
    type: "internal",
    title: "I'm an Internal Security Team",
    text: "I run vulnerability scans on my own environment and need to track findings, manage remediation, and report to stakeholders.",
  },
];

const footerButton = "py-2 px-4 rounded-control text-control font-semibold";

function Heading({ children }: { children: ReactNode }) {
  return <h2 className="text-step font-bold m-0 mb-2">{children}</h2>;
}

function Lead({ children }: { children: ReactNode }) {
  return <p className="text-control text-fg-secondary m-0 mb-5">{children}</p>;
}

function DashedButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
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

// The first-run tour over the frame: who the user is, the firm, a first client, a first engagement
// with its scan, and where to go next. Every step may be skipped; closing marks onboarding done.
export function OnboardingWizard({ onComplete }: { onComplete: () => void }) {
  const queryClient = useQueryClient();
  const [step, setStep] = useState(1);
  const [userType, setUserType] = useState<UserType | null>(null);
  const [firmName, setFirmName] = useState("");
  const [firmLogo, setFirmLogo] = useState<string | null>(null);
  const [logoError, setLogoError] = useState<string | null>(null);
  const [clientName, setClientName] = useState("");
  const [contactEmail, setContactEmail] = useState("");
  const [clientId, setClientId] = useState<string | null>(null);
  const [engagementName, setEngagementName] = useState("");
  const [filePath, setFilePath] = useState<string | null>(null);
  const [parsed, setParsed] = useState<ParsedNessusScan | null>(null);
  const [scanName, setScanName] = useState("");
  const [imported, setImported] = useState<{ hosts: number; findings: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const logoInput = useRef<HTMLInputElement>(null);
  const wording = wordingFor(userType);

  const goTo = (next: number) => {
    setError(null);
    setStep(next);
  };

  // A failed write of the closing flag leaves the wizard open; the page's handler logs the rejection.
  const finish = (then?: () => void) => {
    void (async () => {
      await setSetting(queryClient, "onboarding_complete", "true");
      onComplete();
      then?.();
    })();
  };

  const run = async (work: () => Promise<void>) => {
    setError(null);
    setBusy(true);
    try {
      await work();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const chooseLogo = async (event: ChangeEvent<HTMLInputElement>) => {
    setLogoError(null);
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    const prepared = await prepareLogo(file);
    if (prepared.kind === "ready") setFirmLogo(prepared.dataUrl);
    else
      setLogoError(
        prepared.kind === "too-large" ? "File exceeds 5 MB limit." : "Failed to process image.",
      );
  };

  const saveFirm = () =>
    run(async () => {
      await setSetting(queryClient, "firmName", firmName.trim());
      if (firmLogo) await setSetting(queryClient, "firmLogo", firmLogo);
      setStep(3);
    });

  const saveClient = () =>
    run(async () => {
      const id = await createClient({
        name: clientName.trim(),
        shortName: "",
        contactName: "",
        contactEmail: contactEmail.trim(),
        ticketSystemEmail: "",
        industry: "",
        notes: "",
      });
      setClientId(id);
      await markStale(queryClient, invalidations.clientWritten());
      setStep(4);
    });

  const chooseScanFile = async () => {
    setError(null);
    const chosen = await openFileDialog({
      multiple: false,
      filters: [{ name: "Nessus Files", extensions: ["nessus"] }],
    }).catch((failure: unknown) => {
      setError(errorText(failure));
      return null;
    });
    if (typeof chosen !== "string") return;
    setFilePath(chosen);
    setParsed(null);
    setScanName("");
    try {
      const scan = await parseNessusFile(chosen);
      setParsed(scan);
      setScanName(scan.scan_name);
    } catch (failure) {
      setError(`Failed to parse file: ${errorText(failure)}`);
    }
  };

  const dropScanFile = () => {
    setFilePath(null);
    setParsed(null);
    setScanName("");
  };

  const importScan = () =>
    run(async () => {
      const engagementId = await createEngagement(clientId!, engagementName.trim());
      const scanId = await importNessusScan(engagementId, filePath!, scanName || null);
      const scan = (await getScans(engagementId)).find((s) => s.id === scanId);
      await markStale(queryClient, invalidations.onboardingImported(clientId!, engagementId));
      setImported({ hosts: scan?.hostCount ?? 0, findings: scan?.findingCount ?? 0 });
    });

  const importReady = canImport({
    clientId,
    engagementName,
    filePath,
    parsed: parsed !== null,
    imported: imported !== null,
    busy,
  });

  let body: ReactNode;
  let footer: ReactNode = null;
  const skip = (next: number, alsoForget?: () => void) => (
    <Button
      variant="link"
      onClick={() => {
        alsoForget?.();
        goTo(next);
      }}
      className="text-fg-secondary text-control"
    >
      Skip for now
    </Button>
  );
  const back = (previous: number) => (
    <Button variant="outline" onClick={() => goTo(previous)} className={footerButton}>
      Back
    </Button>
  );

  switch (step) {
    case 1:
      body = (
        <>
          <div className="flex justify-center mb-4">
            <img src={logo} alt="OrvantaReport" width={96} height={96} className="rounded-[18px]" />
          </div>
          <h2 className="text-headline font-bold text-center m-0 mb-2">Welcome to OrvantaReport</h2>
          <p className="text-control text-fg-secondary text-center m-0 mb-5">
            A professional vulnerability management and reporting platform for penetration testers
            and internal security teams.
          </p>
          <div className="grid gap-3">
            {userTypes.map((choice) => (
              <Button
                variant="bare"
                key={choice.type}
                aria-pressed={userType === choice.type}
                onClick={() => setUserType(choice.type)}
                className={cx(
                  "text-left p-4 rounded-card border cursor-pointer text-fg",
                  userType === choice.type
                    ? "border-accent bg-elevated"
                    : "border-line bg-page hover:border-line-strong",
                )}
              >
                <div className="font-semibold text-item mb-1">{choice.title}</div>
                <div className="text-body text-fg-secondary">{choice.text}</div>
              </Button>
            ))}
          </div>
        </>
      );
      footer = (
        <>
          <span />
          <Button
            disabled={userType === null}
            onClick={() => {
              // No catch: a failed write keeps the wizard here and reaches the page's handler.
              void setSetting(queryClient, "user_type", userType!).then(() => goTo(2));
            }}
            className={footerButton}
          >
            Get Started
          </Button>
        </>
      );
      break;
    case 2:
      body = (
        <>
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
            <DashedButton onClick={() => logoInput.current?.click()}>
              Upload PNG or JPEG
            </DashedButton>
          )}
          {logoError && <div className="text-danger-fg text-detail mt-1.5">{logoError}</div>}
        </>
      );
      footer = (
        <>
          {skip(3)}
          <div className="flex gap-2">
            {back(1)}
            <Button
              disabled={firmName.trim() === "" || busy}
              onClick={saveFirm}
              className={footerButton}
            >
              {busy ? "Saving..." : "Continue"}
            </Button>
          </div>
        </>
      );
      break;
    case 3:
      body = (
        <>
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
        </>
      );
      footer = (
        <>
          {skip(4, () => setClientId(null))}
          <div className="flex gap-2">
            {back(2)}
            <Button
              disabled={clientName.trim() === "" || busy}
              onClick={saveClient}
              className={footerButton}
            >
              {busy ? "Creating..." : "Continue"}
            </Button>
          </div>
        </>
      );
      break;
    case 4:
      body =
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
      footer =
        clientId !== null && imported ? (
          <>
            <span />
            <Button onClick={() => goTo(5)} className={footerButton}>
              Continue
            </Button>
          </>
        ) : (
          <>
            {skip(5)}
            <div className="flex gap-2">
              {back(3)}
              {clientId !== null && (
                <Button disabled={!importReady} onClick={importScan} className={footerButton}>
                  {busy ? "Importing..." : "Import & Continue"}
                </Button>
              )}
            </div>
          </>
        );
      break;
    default:
      body = (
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
      );
  }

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
      <div className="flex-1 overflow-y-auto px-6 pt-2 pb-5">
        {error && (
          <div
            role="alert"
            className="bg-danger-bg border border-danger-line text-danger-fg rounded-card py-2.25 px-3 text-control mb-4 wrap-anywhere"
          >
            {error}
          </div>
        )}
        {body}
      </div>
      {footer && (
        <div className="flex items-center justify-between border-t border-line py-3.5 px-6">
          {footer}
        </div>
      )}
    </DialogFrame>
  );
}
