import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { Button } from "../../../components/Button";
import { FocusScope } from "../../../components/FocusScope";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Icon } from "../../../components/Icon";
import { TextField } from "../../../components/TextField";
import { useTimers } from "../../../components/useTimers";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { useSettings } from "../api/settings";
import { saveSmtpSettings, testSmtpConnection, type SmtpForm } from "../api/smtp";
import { smtpFormFrom, testPort } from "./smtpForm";

type TestState = "idle" | "testing" | "ok" | "error";

const formats = [
  { value: "html", label: "HTML" },
  { value: "plain", label: "Plain Text" },
] as const;

export function SmtpSettingsSection() {
  const settings = useSettings({ what: "email settings" });
  const queryClient = useQueryClient();
  const [form, setForm] = useState<SmtpForm>(() => smtpFormFrom(undefined));
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [testState, setTestState] = useState<TestState>("idle");
  const [testError, setTestError] = useState("");
  const later = useTimers();

  // Every delivery of the settings (the first load and each later fetch) puts the stored values back.
  const { data, dataUpdatedAt } = settings;
  useEffect(() => {
    if (data) setForm(smtpFormFrom(data));
  }, [data, dataUpdatedAt]);

  const field = (key: keyof SmtpForm) => ({
    value: form[key],
    onChange: (value: string) => setForm((current) => ({ ...current, [key]: value })),
  });

  const save = async () => {
    setSaveError(null);
    try {
      await saveSmtpSettings(queryClient, form);
      setSaved(true);
      later("saved", 3000, () => setSaved(false));
    } catch (error) {
      // Writes that went through stay stored; the user is told that not all of them did.
      setSaved(false);
      setSaveError(errorText(error));
    }
  };

  const test = async () => {
    if (testState === "testing" || form.smtpHost === "") return;
    setTestState("testing");
    setTestError("");
    const port = testPort(form.smtpPort);
    if ("error" in port) {
      setTestError(port.error);
      setTestState("error");
      return;
    }
    try {
      await testSmtpConnection(form.smtpHost, port.port, form.smtpUsername, form.smtpPassword);
      setTestState("ok");
      later("test", 4000, () => setTestState((state) => (state === "ok" ? "idle" : state)));
    } catch (error) {
      setTestError(errorText(error));
      setTestState("error");
    }
  };

  return (
    <FocusScope className="grid grid-cols-1 gap-3.5">
      <div className="flex items-center gap-2 text-control font-semibold text-fg-secondary">
        <Icon name="mail" />
        SMTP Email
      </div>
      {settings.error && (
        <ErrorBanner message={`Failed to load email settings: ${errorText(settings.error)}`} />
      )}
      <div className="grid grid-cols-[1fr_120px] gap-3">
        <TextField
          id="smtp-host"
          label="SMTP Host"
          placeholder="smtp.example.com"
          {...field("smtpHost")}
        />
        <TextField
          id="smtp-port"
          label="Port"
          type="number"
          placeholder="587"
          {...field("smtpPort")}
        />
      </div>
      <div className="grid grid-cols-2 gap-3">
        <TextField
          id="smtp-username"
          label="Username"
          placeholder="you@example.com"
          {...field("smtpUsername")}
        />
        <TextField
          id="smtp-password"
          label="Password"
          type="password"
          placeholder="••••••••"
          {...field("smtpPassword")}
        />
      </div>
      <div className="grid grid-cols-2 gap-3">
        <TextField
          id="smtp-from-email"
          label="From Email"
          type="email"
          placeholder="security@yourfirm.example"
          {...field("smtpFromEmail")}
        />
        <TextField
          id="smtp-from-name"
          label="From Name"
          placeholder="Security Team"
          {...field("smtpFromName")}
        />
      </div>
      <div>
        <div className="block text-body font-semibold text-fg-secondary mb-1.5">Email Format</div>
        <div
          role="radiogroup"
          aria-label="Email Format"
          className="inline-flex border border-line-strong rounded-control overflow-hidden"
        >
          {formats.map(({ value, label }) => (
            <Button
              variant="bare"
              key={value}
              role="radio"
              aria-checked={form.smtpEmailFormat === value}
              onClick={() => setForm((current) => ({ ...current, smtpEmailFormat: value }))}
              className={cx(
                "py-1.75 px-4 text-body font-semibold cursor-pointer border-none",
                form.smtpEmailFormat === value
                  ? "bg-accent text-fg"
                  : "bg-transparent text-fg-secondary",
              )}
            >
              {label}
            </Button>
          ))}
        </div>
      </div>
      <div className="text-body text-fg-muted">
        Port 587 uses STARTTLS. Port 465 uses SSL/TLS. Credentials are stored locally in the
        application database.
      </div>
      <div className="flex items-center flex-wrap gap-3">
        <Button onClick={save} className="py-2 px-4 rounded-control text-control font-semibold">
          Save SMTP
        </Button>
        <Button
          variant="outline"
          disabled={testState === "testing" || form.smtpHost === ""}
          onClick={test}
          className="py-2 px-4 rounded-control text-control font-semibold disabled:opacity-50 disabled:cursor-not-allowed"
        >
          {testState === "testing" ? "Testing..." : "Test Connection"}
        </Button>
        {saved && <span className="text-success text-body">✓ SMTP settings saved</span>}
        {saveError !== null && (
          <span role="alert" className="text-danger-fg-pale text-body wrap-anywhere">
            ✗ {saveError}
          </span>
        )}
        {testState === "ok" && (
          <span className="text-success text-body">✓ Connection successful</span>
        )}
        {testState === "error" && (
          <span role="alert" className="text-danger-fg-pale text-body wrap-anywhere">
            ✗ {testError}
          </span>
        )}
      </div>
    </FocusScope>
  );
}
