import { useQueryClient } from "@tanstack/react-query";
import { useRef, useState, type ChangeEvent } from "react";
import { errorText } from "../../../../lib/commands";
import { prepareLogo } from "../../../../lib/logoImage";
import { markStale } from "../../../../lib/queryClient";
import type { ParsedNessusScan } from "../../../../lib/records";
import { openFileDialog } from "../../../../lib/shell";
import { createClient, markClientsStale } from "../../../clients/api/clients";
import { dashboardKeys } from "../../../dashboard/api/dashboard";
import { createEngagement, engagementKeys } from "../../../engagements/api/engagements";
import { getScans, importNessusScan, parseNessusFile, scanKeys } from "../../../scans/api/scans";
import { setSetting } from "../../api/settings";
import { canImport, wordingFor, type UserType } from "../onboardingSteps";

// Everything the wizard's steps type and choose, kept for the whole tour so that going back and
// forth keeps it, and the writes each step ends with.
export function useOnboarding(onComplete: () => void) {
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

  // No catch: a failed write keeps the wizard here and reaches the page's handler.
  const saveUserType = () =>
    void setSetting(queryClient, "user_type", userType!).then(() => goTo(2));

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
      await markClientsStale(queryClient);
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
      await markStale(queryClient, [
        engagementKeys.list(clientId!),
        scanKeys.list(engagementId),
        dashboardKeys.stats(),
      ]);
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

  return {
    step,
    wording,
    error,
    busy,
    goTo,
    finish,
    userType,
    setUserType,
    saveUserType,
    firmName,
    setFirmName,
    firmLogo,
    setFirmLogo,
    logoError,
    logoInput,
    chooseLogo,
    saveFirm,
    clientName,
    setClientName,
    contactEmail,
    setContactEmail,
    forgetClient: () => setClientId(null),
    saveClient,
    clientId,
    engagementName,
    setEngagementName,
    parsed,
    scanName,
    imported,
    chooseScanFile,
    dropScanFile,
    importReady,
    importScan,
  };
}

export type Onboarding = ReturnType<typeof useOnboarding>;
