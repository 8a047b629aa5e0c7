import { failureMessage } from "../../../lib/commands";
import { Breadcrumb } from "../../../components/Breadcrumb";
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Select } from "../../../components/Select";
import { Input, inputClasses } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { frontendLog } from "../../../lib/log";
import type { EngagementReportData, ReportData } from "../../../lib/records";
import { navigationStore, useNavigationStore } from "../../../stores/navigationStore";
import { useScans } from "../../scans/api/scans";
import { rememberSetting, useSettings } from "../../settings/api/settings";
import {
  getEngagementReportData,
  getReportData,
  openReportPreview,
  saveReportHistory,
  useExecutiveSummary,
  useSaveExecutiveSummary,
  validateReportData,
} from "../api/reports";
import { checkReportData, type ReportCheckResult } from "../components/checkReportData";
import {
  backendCheck,
  brandingOf,
  defaultTemplate,
  executiveSummaryKey,
  historyName,
  includeToggles,
  initialChoices,
  keptSelection,
  mergeChecks,
  scanLabel,
  sectionsOf,
  storedChoices,
  utcDate,
  watermarkPresets,
  watermarkText,
  type IncludeField,
  type ReportChoices,
} from "../components/generateSteps";
import { ReportPreview } from "../components/ReportPreview";
import { ValidationPanel } from "../components/ValidationPanel";
import type { ReportOptions } from "../documents/reportFrame";
import { composeReport } from "../documents/templates";

type Mode = "single" | "all";

const scanDate = (text: string) => {
  const date = new Date(text);
  return Number.isNaN(date.getTime())
    ? text
    : date.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
};

function Switch({
  on,
  label,
  tooltip,
  onFlip,
}: {
  on: boolean;
  label: string;
  tooltip?: string;
  onFlip: () => void;
}) {
  return (
    <Button
      variant="bare"
      role="switch"
      aria-checked={on}
      title={tooltip}
      onClick={onFlip}
      className="flex items-center gap-3 w-full bg-transparent border-none p-0 py-1 text-left text-fg text-control cursor-pointer"
    >
      <span
        aria-hidden="true"
        className={cx(
          "relative inline-block w-9 h-5 rounded-[10px] shrink-0 transition-colors",
          on ? "bg-accent" : "bg-line-strong",
        )}
      >
        <span
          className={cx(
            "absolute top-0.5 w-4 h-4 rounded-[50%] bg-fg transition-[left]",
            on ? "left-4.5" : "left-0.5",
          )}
        />
      </span>
      {label}
    </Button>
  );
}

function Section({
  title,
  aside,
  children,
}: {
  title: string;
  aside?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Card className="p-4.5">
      <div className="flex items-center justify-between gap-3 mb-3">
        <h2 className="m-0 text-item font-bold">{title}</h2>
        {aside}
      </div>
      {children}
    </Card>
  );
}

const nav = () => navigationStore.getState();

// Clears the report's scope and asks for a scan again; the picker sets all three from its pick.
function changeScope() {
  nav().setReportClient(null);
  nav().setReportEngagement(null);
  nav().setReportScan(null);
  nav().setShowReportScanSelector(true);
}

const buttonClasses = "py-2 px-4 rounded-control text-control font-semibold";

export function GenerateReportPage() {
  const client = useNavigationStore((s) => s.reportClient);
  const engagement = useNavigationStore((s) => s.reportEngagement);
  const scan = useNavigationStore((s) => s.reportScan);
  const selectedTemplate = useNavigationStore((s) => s.selectedTemplate);
  const queryClient = useQueryClient();
  const scanId = scan?.id ?? null;
  const engagementId = engagement?.id ?? null;

  const settings = useSettings();
  const scans = useScans(engagementId, "engagement scans");
  const storedSummary = useExecutiveSummary(scanId);
  const saveSummary = useSaveExecutiveSummary();

  const [mode, setMode] = useState<Mode>("single");
  const [selected, setSelected] = useState<string[]>([]);
  const [result, setResult] = useState<ReportCheckResult | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [expanded, setExpanded] = useState(true);
  const [validating, setValidating] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [summary, setSummary] = useState("");
  const [summarySaved, setSummarySaved] = useState(false);
  const [choices, setChoices] = useState<ReportChoices>(initialChoices);
  const [applied, setApplied] = useState(false);
  const [preview, setPreview] = useState<{ title: string } | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const validationPanel = useRef<HTMLDivElement>(null);
  // Validate Data sits at the foot of the page and its result at the head: each result it brings is
  // scrolled into view once it is drawn (the count changes with each one).
  const [resultsToReveal, setResultsToReveal] = useState(0);
  const savedScroll = useRef(0);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const listed = scans.data ?? [];
  const branding = brandingOf(settings.data);
  const template = selectedTemplate ?? defaultTemplate;

  // The stored options count once per visit: the first copy of the settings read since the page
  // was shown, and no later one. A copy cached from an earlier visit is not taken, as it may predate
  // the choices made since; it stands only when that read fails.
  const settingsRead = settings.isFetchedAfterMount;
  useEffect(() => {
    if (applied || !settingsRead || !settings.data) return;
    setChoices(storedChoices(settings.data, scanId));
    setApplied(true);
  }, [applied, settingsRead, settings.data, scanId]);

  useEffect(() => {
    if (scans.data) setSelected((current) => keptSelection(current, scans.data));
  }, [scans.data]);

  const selectionKey = [...selected].sort().join(",");
  useEffect(() => {
    setResult(null);
    setDismissed(false);
  }, [mode, scanId, engagementId, selectionKey]);

  useEffect(() => {
    if (storedSummary.data !== undefined) setSummary(storedSummary.data);
  }, [storedSummary.data]);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  useEffect(() => {
    if (resultsToReveal > 0) validationPanel.current?.scrollIntoView?.({ block: "nearest" });
  }, [resultsToReveal]);
  const revealResult = () => setResultsToReveal((count) => count + 1);

  const mainArea = () => root.current?.closest("main") ?? null;

  function flipInclude(field: IncludeField) {
    const on = !choices.includes[field];
    setChoices({ ...choices, includes: { ...choices.includes, [field]: on } });
    if (field !== "includeExecSummary") rememberSetting(queryClient, field, String(on));
    else if (scanId) rememberSetting(queryClient, executiveSummaryKey(scanId), String(on));
  }

  function storeSummary() {
    if (!scanId) return;
    saveSummary.mutate(
      { scanId, summary },
      {
        onSuccess: () => {
          clearTimeout(savedTimer.current);
          setSummarySaved(true);
          savedTimer.current = setTimeout(() => setSummarySaved(false), 2000);
        },
      },
    );
  }

  async function runBackendValidation(): Promise<ReportCheckResult | null> {
    setValidating(true);
    setDismissed(false);
    try {
      let answer = null;
      try {
        answer = await validateReportData({
          scanId: mode === "single" ? scanId : null,
          engagementId: mode === "all" ? engagementId : null,
          scanIds: mode === "all" ? selected : null,
        });
      } catch (failure) {
        frontendLog.warn(`Backend validation failed: ${failureMessage(failure)}`);
      }
      const shown = backendCheck(answer);
      setResult(shown);
      return shown;
    } catch (failure) {
      frontendLog.error(`Validation failed: ${failureMessage(failure)}`);
      return null;
    } finally {
      setValidating(false);
    }
  }

  function fetchData(): Promise<ReportData | EngagementReportData> | null {
    if (mode === "all" && engagementId) return getEngagementReportData(engagementId, selected);
    if (scanId) return getReportData(scanId);
    return null;
  }

  async function validateData() {
    const shown = await runBackendValidation();
    if (!shown) return;
    revealResult();
    try {
      const fetching = fetchData();
      if (!fetching) return;
      setResult(mergeChecks(shown, checkReportData(await fetching)));
      revealResult();
    } catch (failure) {
      const text = failureMessage(failure);
      frontendLog.warn(`Fetching the report data for the page's own checks failed: ${text}`);
      setResult({
        ...shown,
        valid: false,
        errors: [
          ...shown.errors,
          {
            code: "ERR_TS_VALIDATION_FAILED",
            severity: "error",
            message: `The report data for the page's own checks could not be fetched: ${text}`,
          },
        ],
      });
      revealResult();
    }
  }

  function reportOptions(): ReportOptions {
    const trimmed = summary.trim();
    return {
      firmName: branding.firmName,
      primaryColor: branding.primaryColor,
      firmLogo: branding.firmLogo,
      clientLogo: client?.logo ?? null,
      executiveSummary: trimmed === "" ? null : trimmed,
      ...choices.includes,
      watermarkText: watermarkText(choices),
    };
  }

  async function generateAndPreview() {
    if (mode === "single" ? !scanId : !engagementId || selected.length === 0) return;
    setGenerating(true);
    setError(null);
    try {
      const shown = await runBackendValidation();
      if (!shown) {
        setError("Data validation could not complete. Please try again or check your data.");
        return;
      }
      if (shown.errors.length > 0) {
        setError("Validation errors found — please resolve them before generating the report.");
        return;
      }
      try {
        const data = await fetchData()!;
        const own = checkReportData(data);
        if (own.errors.length + own.warnings.length > 0) setResult(mergeChecks(shown, own));
        if (own.errors.length > 0) {
          setError(
            "The report data failed the page's own checks — please resolve the errors before generating the report.",
          );
          return;
        }
        const html = composeReport(template.templateType, data, reportOptions());
        const named = "scanNames" in data ? data.scanNames.length : 0;
        const label = scanLabel(mode, data.scan.scanName, named, selected.length, listed.length);
        await saveReportHistory(queryClient, {
          name: historyName(
            data.scan.clientName,
            data.scan.engagementName,
            label,
            utcDate(new Date()),
          ),
          clientName: data.scan.clientName,
          engagementName: data.scan.engagementName,
          scanName: label,
          templateName: template.name,
          htmlContent: html,
        });
        frontendLog.debug(`report generated: template=${template.templateType}`);
        await openReportPreview(html);
        const main = mainArea();
        savedScroll.current = main?.scrollTop ?? 0;
        setPreview({ title: `${data.scan.engagementName} — ${template.name}` });
        main?.scrollTo?.({ top: 0 });
      } catch (failure) {
        setError(`Failed to generate report: ${failureMessage(failure)}`);
      }
    } finally {
      setGenerating(false);
    }
  }

  function leavePreview() {
    setPreview(null);
    requestAnimationFrame(() => mainArea()?.scrollTo?.({ top: savedScroll.current }));
  }

  if (preview)
    return (
      <div ref={root} className="h-full">
        <ReportPreview reportTitle={preview.title} onBack={leavePreview} />
      </div>
    );

  const allSelected = listed.length > 0 && selected.length === listed.length;
  const noneSelected = selected.length === 0;
  const canGenerate =
    !generating &&
    !validating &&
    branding.firmName.trim() !== "" &&
    !(mode === "all" && noneSelected);
  const canValidate =
    !validating &&
    !generating &&
    !(mode === "single" && !scanId) &&
    !(mode === "all" && noneSelected);

  let empty: ReactNode = null;
  if (mode === "single" && !scan && !engagement)
    empty = (
      <EmptyState
        icon="📋"
        title="No scan loaded"
        subtitle="Open a scan from the Clients page to generate a report"
        action={{ label: "Go to Clients", onClick: () => nav().navigateTo({ page: "home" }) }}
      />
    );
  else if (mode === "all" && !engagement)
    empty = (
      <EmptyState
        icon="📋"
        title="No engagement selected"
        subtitle="Select an engagement to generate a multi-scan report"
        action={{
          label: "Select Engagement",
          onClick: () => nav().setShowReportScanSelector(true),
        }}
      />
    );
  else if (mode === "single" && !scan)
    empty = (
      <EmptyState
        icon="📋"
        title="No scan selected"
        subtitle="Select a scan to generate a single-scan report, or switch to All Scans mode"
        action={{ label: "Select Scan", onClick: () => nav().setShowReportScanSelector(true) }}
      />
    );

  const working = engagement !== null && (scan !== null || mode === "all");
  const modeButton = (value: Mode, label: string) => (
    <Button
      variant={mode === value ? "primary" : "outline"}
      aria-pressed={mode === value}
      onClick={() => setMode(value)}
      className="py-1.5 px-3.5 rounded-control text-body font-semibold"
    >
      {label}
    </Button>
  );

  return (
    <div ref={root} className="p-6 flex flex-col gap-4 max-w-225">
      {client && engagement && scan && (
        <Breadcrumb
          items={[
            { label: "Clients", onClick: () => nav().navigateTo({ page: "home" }) },
            {
              label: client.name,
              onClick: () => nav().navigateTo({ page: "client", clientId: client.id }),
            },
            {
              label: "Findings",
              onClick: () =>
                nav().navigateTo({
                  page: "findings",
                  clientId: client.id,
                  engagementId: engagement.id,
                  scanId: scan.id,
                }),
            },
            { label: "Generate Report" },
          ]}
        />
      )}
      <header>
        <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">
          Report
        </div>
        <h1 className="m-0 mt-0.5 text-title font-bold">Generate Report</h1>
        <div className="text-control text-fg-secondary mt-0.5">
          Configure your report settings and export to PDF.
        </div>
      </header>

      <Card className="p-4 flex items-center gap-3">
        <span aria-hidden="true" className="text-step">
          📄
        </span>
        <div className="flex-1 min-w-0">
          <div className="text-detail text-fg-muted">Template</div>
          <div className="font-semibold truncate" data-testid="selected-template">
            {template.name}
          </div>
        </div>
        <Button
          variant="outline"
          onClick={() => nav().navigateTo({ page: "report-library" })}
          className="py-1.5 px-3 rounded-control text-body"
        >
          Change Template
        </Button>
      </Card>

      {engagement && (
        <div className="flex gap-2">
          {modeButton("single", "Single Scan")}
          {modeButton("all", "Multi-Scan")}
        </div>
      )}

      {mode === "single" && client && engagement && scan && (
        <Card className="p-4 flex items-center gap-3">
          <div className="flex-1 min-w-0 truncate text-control">
            <span className="font-semibold">{scan.name}</span>
            <span className="text-fg-muted"> · </span>
            {engagement.name}
            <span className="text-fg-muted"> · </span>
            {client.name}
          </div>
          <Button
            variant="outline"
            onClick={changeScope}
            className="py-1.5 px-3 rounded-control text-body"
          >
            Change Scan
          </Button>
        </Card>
      )}

      {mode === "all" && client && engagement && (
        <>
          <Card className="p-4 grid gap-3">
            <div className="flex items-center gap-3">
              <div className="flex-1 min-w-0 truncate text-control">
                <span className="font-semibold">{engagement.name}</span>
                <span className="text-fg-muted"> · </span>
                {client.name}
              </div>
              <Button
                variant="outline"
                onClick={changeScope}
                className="py-1.5 px-3 rounded-control text-body"
              >
                Change Engagement
              </Button>
            </div>
            <div className="flex items-center justify-between text-body text-fg-secondary">
              <span>
                Scans included in report ({selected.length} of {listed.length})
              </span>
              {listed.length > 1 && (
                <Button
                  variant="link"
                  onClick={() => setSelected(allSelected ? [] : listed.map((s) => s.id))}
                  className="text-body"
                >
                  {allSelected ? "Deselect All" : "Select All"}
                </Button>
              )}
            </div>
            {scans.data && listed.length === 0 && (
              <div className="text-body text-fg-muted">No scans found for this engagement.</div>
            )}
            <div className="grid gap-1">
              {listed.map((s) => {
                const on = selected.includes(s.id);
                return (
                  <label
                    key={s.id}
                    className={cx(
                      "flex items-center gap-2.5 py-1.5 px-2 rounded-control cursor-pointer hover:bg-elevated",
                      !on && "opacity-50",
                    )}
                  >
                    <Input
                      type="checkbox"
                      checked={on}
                      onChange={() =>
                        setSelected(on ? selected.filter((id) => id !== s.id) : [...selected, s.id])
                      }
                    />
                    <span className="flex-1 min-w-0 truncate text-control">{s.name}</span>
                    <span className="text-detail text-fg-muted">{scanDate(s.createdAt)}</span>
                  </label>
                );
              })}
            </div>
          </Card>
          <div className="text-body text-fg-secondary">
            Findings from {allSelected ? "all" : `${selected.length} selected`} scan
            {selected.length === 1 ? "" : "s"} in{" "}
            <strong className="text-fg">{engagement.name}</strong> will be aggregated. Duplicate
            findings (same plugin ID) are merged — highest severity wins, and affected hosts are
            consolidated.
          </div>
        </>
      )}

      {empty}

      {!empty && working && (
        <>
          {error && <ErrorBanner message={error} onDismiss={() => setError(null)} />}
          {result && !dismissed && (
            <ValidationPanel
              ref={validationPanel}
              result={result}
              expanded={expanded}
              onToggleExpanded={() => setExpanded(!expanded)}
              onDismiss={() => setDismissed(true)}
            />
          )}
          <Section
            title="Firm Branding"
            aside={
              <Button
                variant="link"
                onClick={() => nav().navigateTo({ page: "settings" })}
                className="text-body"
              >
                Edit in Settings →
              </Button>
            }
          >
            <div className="grid grid-cols-2 gap-4 text-control">
              <div>
                <div className="text-detail text-fg-muted mb-1">Firm Name</div>
                <div className="font-semibold truncate">{branding.firmName}</div>
              </div>
              <div>
                <div className="text-detail text-fg-muted mb-1">Primary Color</div>
                <div className="flex items-center gap-2">
                  <span
                    aria-hidden="true"
                    className="inline-block w-4 h-4 rounded-chip border border-line-strong"
                    style={{ background: branding.primaryColor }}
                  />
                  <span className="font-mono text-body">{branding.primaryColor}</span>
                </div>
              </div>
            </div>
          </Section>
          <Section
            title="Executive Summary"
            aside={summarySaved && <span className="text-body text-success-fg">Saved ✓</span>}
          >
            <textarea
              aria-label="Executive Summary"
              rows={5}
              value={summary}
              placeholder="Write a custom executive summary for this engagement..."
              onChange={(event) => setSummary(event.target.value)}
              onBlur={storeSummary}
              className={cx(inputClasses, "resize-y min-h-18")}
            />
            <div className="text-detail text-fg-muted mt-2">
              This text will appear in the Executive Summary section of the report. Leave blank to
              use the auto-generated summary.
            </div>
          </Section>
          <Section title="Report Contents">
            <div className="grid gap-1">
              {includeToggles.map((toggle) => (
                <Switch
                  key={toggle.field}
                  on={choices.includes[toggle.field]}
                  label={toggle.label}
                  tooltip={toggle.tooltip}
                  onFlip={() => flipInclude(toggle.field)}
                />
              ))}
              <Switch
                on={choices.watermarkOn}
                label="Include Watermark"
                tooltip="Overlay a semi-transparent watermark on every page of the report."
                onFlip={() => {
                  setChoices({ ...choices, watermarkOn: !choices.watermarkOn });
                  rememberSetting(queryClient, "includeWatermark", String(!choices.watermarkOn));
                }}
              />
              {choices.watermarkOn && (
                <div className="flex gap-2 items-center pl-12 mt-1">
                  <Select
                    aria-label="Watermark"
                    value={choices.watermarkPreset}
                    onChange={(event) => {
                      setChoices({ ...choices, watermarkPreset: event.target.value });
                      rememberSetting(queryClient, "watermarkPreset", event.target.value);
                    }}
                    className="py-1.5 px-2.5 text-fg text-body"
                  >
                    {watermarkPresets.map((preset) => (
                      <option key={preset} value={preset}>
                        {preset}
                      </option>
                    ))}
                  </Select>
                  {choices.watermarkPreset === "Custom" && (
                    <Input
                      aria-label="Watermark text"
                      value={choices.watermarkCustomText}
                      placeholder="Enter watermark text"
                      onChange={(event) => {
                        setChoices({ ...choices, watermarkCustomText: event.target.value });
                        rememberSetting(queryClient, "watermarkCustomText", event.target.value);
                      }}
                      className={cx(inputClasses, "max-w-60 py-1.5")}
                    />
                  )}
                </div>
              )}
            </div>
            <div className="mt-4 text-body text-fg-secondary">
              Included in the selected report template:
            </div>
            <ul className="list-none m-0 mt-1.5 p-0 grid gap-1 text-body">
              {sectionsOf(template.templateType).map((item) => (
                <li key={item}>
                  <span className="text-success-fg">✓</span> {item}
                </li>
              ))}
            </ul>
          </Section>
          <div className="flex gap-3">
            <Button
              disabled={!canGenerate}
              onClick={() => void generateAndPreview()}
              className={cx(buttonClasses, "flex-1")}
            >
              {generating ? "Generating..." : "Generate & Preview Report"}
            </Button>
            <Button
              variant="outline"
              disabled={!canValidate}
              onClick={() => void validateData()}
              className={cx(buttonClasses, "disabled:opacity-50 disabled:cursor-not-allowed")}
            >
              {validating ? "Validating..." : "Validate Data"}
            </Button>
          </div>
          <div className="text-detail text-fg-muted">
            Opens a preview window inside OrvantaReport. Use the Export PDF button in the preview to
            save as PDF.
          </div>
        </>
      )}
    </div>
  );
}
