import { Button } from "../../../components/Button";
import { Select } from "../../../components/Select";
import { Input, inputClasses } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { navigationStore } from "../../../stores/navigationStore";
import { Section, Switch } from "./generateCards";
import {
  includeToggles,
  sectionsOf,
  watermarkPresets,
  type Branding,
  type IncludeField,
  type ReportChoices,
} from "./generateSteps";

// The options of a report: the firm's branding as the settings hold it, the executive summary of
// the scan and what the document includes.

export function FirmBrandingCard({ branding }: { branding: Branding }) {
  return (
    <Section
      title="Firm Branding"
      aside={
        <Button
          variant="link"
          onClick={() => navigationStore.getState().navigateTo({ page: "settings" })}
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
  );
}

export function ExecutiveSummaryCard({
  summary,
  saved,
  onType,
  onLeave,
}: {
  summary: string;
  saved: boolean;
  onType: (text: string) => void;
  // The box lost the focus: the whole text is stored.
  onLeave: () => void;
}) {
  return (
    <Section
      title="Executive Summary"
      aside={saved && <span className="text-body text-success-fg">Saved ✓</span>}
    >
      <textarea
        aria-label="Executive Summary"
        rows={5}
        value={summary}
        placeholder="Write a custom executive summary for this engagement..."
        onChange={(event) => onType(event.target.value)}
        onBlur={onLeave}
        className={cx(inputClasses, "resize-y min-h-18")}
      />
      <div className="text-detail text-fg-muted mt-2">
        This text will appear in the Executive Summary section of the report. Leave blank to use the
        auto-generated summary.
      </div>
    </Section>
  );
}

export function ReportContentsCard({
  choices,
  templateType,
  onInclude,
  onWatermark,
  onPreset,
  onCustomText,
}: {
  choices: ReportChoices;
  templateType: string;
  onInclude: (field: IncludeField) => void;
  onWatermark: () => void;
  onPreset: (preset: string) => void;
  onCustomText: (text: string) => void;
}) {
  return (
    <Section title="Report Contents">
      <div className="grid grid-cols-1 gap-1">
        {includeToggles.map((toggle) => (
          <Switch
            key={toggle.field}
            on={choices.includes[toggle.field]}
            label={toggle.label}
            tooltip={toggle.tooltip}
            onFlip={() => onInclude(toggle.field)}
          />
        ))}
        <Switch
          on={choices.watermarkOn}
          label="Include Watermark"
          tooltip="Overlay a semi-transparent watermark on every page of the report."
          onFlip={onWatermark}
        />
        {choices.watermarkOn && (
          <div className="flex gap-2 items-center pl-12 mt-1">
            <Select
              aria-label="Watermark"
              value={choices.watermarkPreset}
              onChange={(event) => onPreset(event.target.value)}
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
                onChange={(event) => onCustomText(event.target.value)}
                className={cx(inputClasses, "max-w-60 py-1.5")}
              />
            )}
          </div>
        )}
      </div>
      <div className="mt-4 text-body text-fg-secondary">
        Included in the selected report template:
      </div>
      <ul className="list-none m-0 mt-1.5 p-0 grid grid-cols-1 gap-1 text-body">
        {sectionsOf(templateType).map((item) => (
          <li key={item}>
            <span className="text-success-fg">✓</span> {item}
          </li>
        ))}
      </ul>
    </Section>
  );
}
