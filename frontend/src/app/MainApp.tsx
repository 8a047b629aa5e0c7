import { useCallback, useEffect, useRef, useState } from "react";
import { signalAppReady } from "../features/app/api/app";
import { useClients } from "../features/clients/api/clients";
import { useSettings } from "../features/settings/api/settings";
import { OnboardingWizard } from "../features/settings/components/OnboardingWizard";
import { checkBootstrapExists } from "../features/vault/api/vault";
import { BackupCodeScreen } from "../features/vault/pages/BackupCodeScreen";
import { SetupPasswordScreen } from "../features/vault/pages/SetupPasswordScreen";
import { UnlockScreen } from "../features/vault/pages/UnlockScreen";
import { downloadProgress } from "../lib/downloadProgress";
import { frontendLog } from "../lib/log";
import type { Client, Settings } from "../lib/records";
import {
  cancelDownload,
  checkForUpdate,
  closeResource,
  downloadAndInstall,
  restartApp,
  type UpdateHandle,
} from "../lib/shell";
import { useNavigationStore } from "../stores/navigationStore";
import { Frame } from "./Frame";
import { UpdateBanner, type UpdateStatus } from "./UpdateBanner";

export type StartupState =
  "checking" | "setup-password" | "setup-backup-code" | "login" | "authenticated";

export const updateCheckDelayMs = 4000;

// Whether the first-run wizard is due: nothing about the firm or its clients has been entered yet.
export function onboardingDue(settings: Settings, clients: Client[]): boolean {
  return settings.onboarding_complete !== "true" && clients.length === 0 && !settings.firmName;
}

export function MainApp() {
  const [startupState, setStartupState] = useState<StartupState>("checking");
  const [backupCode, setBackupCode] = useState<string | null>(null);
  const authenticated = startupState === "authenticated";

  useEffect(() => {
    signalAppReady().catch(() => undefined);
    let live = true;
    checkBootstrapExists().then(
      (exists) => live && setStartupState(exists === true ? "login" : "setup-password"),
      () => live && setStartupState("setup-password"),
    );
    return () => {
      live = false;
    };
  }, []);

  // The onboarding decision is made once per page load, the first time both answers are in.
  const settings = useSettings({ enabled: authenticated });
  const clients = useClients({ enabled: authenticated });
  const onboardingDecided = useRef(false);
  const [showOnboarding, setShowOnboarding] = useState(false);
  useEffect(() => {
    if (onboardingDecided.current || !settings.data || !clients.data) return;
    onboardingDecided.current = true;
    if (onboardingDue(settings.data, clients.data)) setShowOnboarding(true);
  }, [settings.data, clients.data]);

  const pageKey = useNavigationStore((s) => s.currentPage.page);
  const lastLoggedPage = useRef(pageKey);
  useEffect(() => {
    if (pageKey === lastLoggedPage.current) return;
    lastLoggedPage.current = pageKey;
    frontendLog.debug(`navigate: ${pageKey}`);
  }, [pageKey]);

  const [update, setUpdate] = useState<UpdateHandle | null>(null);
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus>("idle");
  const [progress, setProgress] = useState<number | null>(null);
  // Once per page load: the unlock is never undone. The timer goes with the frame, so a check is
  // never started for a frame that is no longer shown.
  useEffect(() => {
    if (!authenticated) return;
    const timer = setTimeout(() => {
      checkForUpdate().then(
        (found) => found && setUpdate(found),
        () => undefined,
      );
    }, updateCheckDelayMs);
    return () => clearTimeout(timer);
  }, [authenticated]);

  const dropUpdate = useCallback((handle: UpdateHandle) => {
    closeResource(handle).catch(() => undefined);
    setUpdate(null);
  }, []);

  const installUpdate = async () => {
    if (!update || updateStatus !== "idle") return;
    setUpdateStatus("downloading");
    setProgress(0);
    try {
      await downloadAndInstall(update, downloadProgress(setProgress));
      setUpdateStatus("ready");
      await restartApp();
    } catch {
      dropUpdate(update);
      setUpdateStatus("idle");
      setProgress(null);
    }
  };

  switch (startupState) {
    case "checking":
      return <div className="min-h-screen bg-page" />;
    case "setup-password":
      return (
        <SetupPasswordScreen
          onComplete={(code) => {
            setBackupCode(code);
            setStartupState("setup-backup-code");
          }}
        />
      );
    case "setup-backup-code":
      return (
        <BackupCodeScreen
          backupCode={backupCode ?? ""}
          onComplete={() => {
            setBackupCode(null);
            setStartupState("authenticated");
          }}
        />
      );
    case "login":
      return <UnlockScreen onComplete={() => setStartupState("authenticated")} />;
    case "authenticated":
      return (
        <>
          <Frame
            banner={
              update && (
                <UpdateBanner
                  version={update.version}
                  status={updateStatus}
                  progress={progress}
                  onUpdate={installUpdate}
                  onDismiss={() => updateStatus === "idle" && dropUpdate(update)}
                  onCancel={() => void cancelDownload(update).catch(() => undefined)}
                />
              )
            }
          />
          {showOnboarding && <OnboardingWizard onComplete={() => setShowOnboarding(false)} />}
        </>
      );
  }
}
