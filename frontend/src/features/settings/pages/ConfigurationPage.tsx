import { useQueryClient } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { Icon, type IconName } from "../../../components/Icon";
import { useTimers } from "../../../components/useTimers";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { setSetting } from "../api/settings";
import { DiagnosticsSection } from "../components/DiagnosticsSection";
import { SmtpSettingsSection } from "../components/SmtpSettingsSection";
import { UpdatesSection } from "../components/UpdatesSection";

// One card of the page: the heading (with its icon) and the section under it.
function SettingsCard({
  title,
  icon,
  children,
}: {
  title: string;
  icon?: IconName;
  children: ReactNode;
}) {
  return (
    <Card className="p-5">
      <h2 className="flex items-center gap-2 text-section font-bold m-0 mb-4">
        {icon && <Icon name={icon} className="text-accent" />}
        {title}
      </h2>
      {children}
    </Card>
  );
}

function SomedayBadge() {
  return (
    <span className="text-badge font-semibold py-px px-1.5 rounded-chip bg-elevated text-fg-muted">
      Coming someday... maybe
    </span>
  );
}

// A choice of the Appearance card. The chosen one is drawn selected and does nothing; the others
// cannot be chosen yet.
function Choice({
  chosen,
  icon,
  children,
}: {
  chosen: boolean;
  icon?: IconName;
  children: ReactNode;
}) {
  return (
    <Button
      variant="bare"
      disabled={!chosen}
      aria-pressed={chosen}
      className={cx(
        "inline-flex items-center gap-2 py-2 px-3.5 text-body font-semibold border-none",
        chosen
          ? "bg-accent text-fg cursor-default"
          : "bg-transparent text-fg-muted cursor-not-allowed",
      )}
    >
      {icon && <Icon name={icon} size={14} />}
      {children}
    </Button>
  );
}

function AppearanceCard() {
  return (
    <SettingsCard title="Appearance">
      <div className="grid grid-cols-1 gap-5">
        <div>
          <div className="text-body font-semibold text-fg-secondary mb-2">Theme</div>
          <div className="inline-flex border border-line-strong rounded-control overflow-hidden">
            <Choice chosen icon="moon">
              Dark Mode
            </Choice>
            <Choice chosen={false} icon="sun">
              Light Mode <SomedayBadge />
            </Choice>
          </div>
          <div className="text-detail text-fg-muted mt-1.5">
            Controls the color scheme of the application interface.
          </div>
        </div>
        <div>
          <div className="text-body font-semibold text-fg-secondary mb-2">Font Scale</div>
          <div className="inline-flex border border-line-strong rounded-control overflow-hidden">
            <Choice chosen={false}>
              Small <SomedayBadge />
            </Choice>
            <Choice chosen>Default</Choice>
            <Choice chosen={false}>
              Large <SomedayBadge />
            </Choice>
          </div>
          <div className="text-detail text-fg-muted mt-1.5">
            Adjusts the base font size across the application interface.
          </div>
        </div>
      </div>
    </SettingsCard>
  );
}

// The Configuration page. The security card belongs to the vault and is handed in by the screen
// registry.
export function ConfigurationPage({ securitySection }: { securitySection: ReactNode }) {
  const queryClient = useQueryClient();
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const later = useTimers();

  const save = async () => {
    setSaveError(null);
    try {
      await setSetting(queryClient, "configVersion", "1");
      setSaved(true);
      later("saved", 3000, () => setSaved(false));
    } catch (error) {
      setSaved(false);
      setSaveError(errorText(error));
    }
  };

  return (
    <div className="p-7 max-w-220">
      <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
        Configuration
      </div>
      <h1 className="text-title font-bold m-0 mt-0.5">Configuration</h1>
      <div className="text-control text-fg-secondary mt-0.5 mb-5">
        Application settings for OrvantaReport.
      </div>
      <div className="grid grid-cols-1 gap-5">
        <AppearanceCard />
        <div className="flex items-center gap-3">
          <Button onClick={save} className="py-2 px-4 rounded-control text-control font-semibold">
            Save Settings
          </Button>
          {saved && <span className="text-success text-body">✓ Settings saved</span>}
          {saveError !== null && (
            <span role="alert" className="text-danger-fg-pale text-body wrap-anywhere">
              {saveError}
            </span>
          )}
        </div>
        <SettingsCard title="Integrations">
          <SmtpSettingsSection />
        </SettingsCard>
        <SettingsCard title="Security" icon="shield">
          {securitySection}
        </SettingsCard>
        <SettingsCard title="Updates" icon="download">
          <UpdatesSection />
        </SettingsCard>
        <SettingsCard title="Debug & Logging" icon="pencil">
          <DiagnosticsSection />
        </SettingsCard>
      </div>
    </div>
  );
}
