import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { FocusScope } from "../../../components/FocusScope";
import { Icon } from "../../../components/Icon";
import { Input, inputClasses, labelClasses, TextField } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { defaultPrimaryColor } from "../../../lib/firmBranding";
import { logoFileTypes, prepareLogo } from "../../../lib/logoImage";
import { setSetting, useSettings } from "../api/settings";

const savedFor = 3000;

// The colour picker takes only #rrggbb; any other text in the field leaves it on the default.
const pickerValue = (color: string) =>
  /^#[0-9a-f]{6}$/i.test(color) ? color.toLowerCase() : defaultPrimaryColor;

function SettingsCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="bg-surface border border-line rounded-card py-5 px-6">
      <h2 className="text-section font-bold m-0 mb-3">{title}</h2>
      {children}
    </section>
  );
}

function LogoCard({
  logo,
  error,
  onChoose,
  onRemove,
  removing,
}: {
  logo: string | null;
  error: string;
  onChoose: (event: ChangeEvent<HTMLInputElement>) => void;
  onRemove: () => void;
  removing: boolean;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <SettingsCard title="Firm Logo">
      <p className="text-body text-fg-secondary m-0 mb-3.5">
        Appears in the sidebar and on report cover pages and headers. PNG or JPG, max 5MB. Images
        will be scaled down to 450 × 225 px maximum.
      </p>
      <Input
        ref={input}
        type="file"
        accept={logoFileTypes}
        hidden
        data-testid="firm-logo-input"
        onChange={onChoose}
      />
      {logo ? (
        <div className="flex flex-col items-start gap-2.5">
          <div className="inline-flex p-3 bg-page border border-line rounded-control">
            <img src={logo} alt="Firm logo" className="block max-w-50 max-h-20 object-contain" />
          </div>
          <Button
            variant="bare"
            disabled={removing}
            onClick={onRemove}
            className="py-1.5 px-3 rounded-control text-body bg-transparent border border-line-strong text-danger-fg-pale cursor-pointer"
          >
            Remove Logo
          </Button>
        </div>
      ) : (
        <Button
          variant="bare"
          onClick={() => input.current?.click()}
          className="w-full flex flex-col items-center gap-1 py-6 bg-page border border-dashed border-line-strong rounded-card text-fg-secondary cursor-pointer hover:border-accent"
        >
          <Icon name="upload" size={20} />
          <span className="text-control font-semibold text-fg">Click to upload</span>
          <span className="text-detail">PNG or JPG up to 5MB</span>
        </Button>
      )}
      {error && <div className="text-body text-danger-fg-pale mt-2.5">{error}</div>}
    </SettingsCard>
  );
}

// The firm's name, report colour and logo, as the sidebar, the reports and the e-mails use them.
export function FirmSettingsPage() {
  const queryClient = useQueryClient();
  const settings = useSettings({ what: "firm settings" });
  const [firmName, setFirmName] = useState("");
  const [primaryColor, setPrimaryColor] = useState(defaultPrimaryColor);
  const [logo, setLogo] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState("");
  const [logoError, setLogoError] = useState("");
  const [removing, setRemoving] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // Every delivery of the settings puts the stored values back into the form; an empty stored
  // text counts as absent.
  const stored = settings.data;
  const storedAt = settings.dataUpdatedAt;
  useEffect(() => {
    if (!stored) return;
    setFirmName(stored.firmName || "");
    setPrimaryColor(stored.primaryColor || defaultPrimaryColor);
    setLogo(stored.firmLogo || null);
  }, [stored, storedAt]);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  // The logo is shown once it is stored, so a failed write never looks like a saved logo.
  const chooseLogo = async (event: ChangeEvent<HTMLInputElement>) => {
    setLogoError("");
    const file = event.target.files?.[0];
    // Emptied at once, so that choosing the same file again is a new choice.
    event.target.value = "";
    if (!file) return;
    const prepared = await prepareLogo(file);
    if (prepared.kind === "too-large") {
      setLogoError("File exceeds 5MB limit. Please choose a smaller image.");
      return;
    }
    try {
      if (prepared.kind !== "ready") throw new Error("unusable image");
      await setSetting(queryClient, "firmLogo", prepared.dataUrl);
      setLogo(prepared.dataUrl);
    } catch {
      setLogoError("Failed to process image.");
    }
  };

  // Likewise the logo goes from the page only once its removal is stored.
  const removeLogo = async () => {
    setLogoError("");
    setRemoving(true);
    try {
      await setSetting(queryClient, "firmLogo", "");
      setLogo(null);
    } catch (failure) {
      setLogoError(errorText(failure));
    } finally {
      setRemoving(false);
    }
  };

  const save = async () => {
    const name = firmName.trim();
    if (name === "") {
      setError("Firm name is required");
      return;
    }
    setSaving(true);
    setSaved(false);
    setError("");
    try {
      await setSetting(queryClient, "firmName", name);
      await setSetting(
        queryClient,
        "primaryColor",
        primaryColor === "" ? defaultPrimaryColor : primaryColor,
      );
      setSaved(true);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), savedFor);
    } catch (failure) {
      setError(`Failed to save settings: ${errorText(failure)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <FocusScope className="p-7 max-w-140 grid grid-cols-1 gap-5">
      <div>
        <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
          Firm
        </div>
        <h1 className="text-title font-bold m-0 mt-0.5">Firm Settings</h1>
        <div className="text-control text-fg-secondary mt-0.5">
          Manage your firm&apos;s branding and identity.
        </div>
      </div>
      <LogoCard
        logo={logo}
        error={logoError}
        onChoose={(event) => void chooseLogo(event)}
        onRemove={() => void removeLogo()}
        removing={removing}
      />
      <SettingsCard title="Firm Branding">
        <div className="grid grid-cols-1 gap-4">
          <TextField
            id="firm-name"
            label="Firm Name"
            value={firmName}
            onChange={setFirmName}
            placeholder="Your Firm Name"
          />
          <div>
            <label htmlFor="primary-color" className={labelClasses}>
              Primary Color
            </label>
            <div className="flex items-center gap-2.5">
              <Input
                type="color"
                aria-label="Primary Color picker"
                value={pickerValue(primaryColor)}
                onChange={(event) => setPrimaryColor(event.target.value)}
                className="w-10 h-9 p-0.5 bg-page border border-line-strong rounded-control cursor-pointer"
              />
              <Input
                id="primary-color"
                type="text"
                value={primaryColor}
                onChange={(event) => setPrimaryColor(event.target.value)}
                className={cx(inputClasses.replace("w-full", ""), "w-27.5 font-mono")}
              />
              <span
                data-testid="primary-color-swatch"
                className="w-9 h-9 rounded-control border border-line-strong"
                style={{ background: primaryColor }}
              />
            </div>
            <div className="text-detail text-fg-muted mt-1.5">
              Used on report cover pages and section headers.
            </div>
          </div>
        </div>
      </SettingsCard>
      <div className="flex items-center gap-3.5">
        <Button
          onClick={() => void save()}
          disabled={saving || firmName.trim() === ""}
          className="py-2 px-4 rounded-control text-control font-semibold"
        >
          {saving ? "Saving..." : "Save Settings"}
        </Button>
        {saved && <span className="text-control text-success">✓ Settings saved</span>}
        {!saved && error && <span className="text-control text-danger-fg-pale">{error}</span>}
      </div>
    </FocusScope>
  );
}
