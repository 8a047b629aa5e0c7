import { Breadcrumb } from "../../../components/Breadcrumb";
import { Button } from "../../../components/Button";
import { DeletedScope } from "../../../components/DeletedScope";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { cx } from "../../../lib/classNames";
import { navigationStore } from "../../../stores/navigationStore";
import { ReportPreview } from "../components/ReportPreview";
import {
  ExecutiveSummaryCard,
  FirmBrandingCard,
  ReportContentsCard,
} from "../components/ReportOptions";
import {
  ModeSwitch,
  MultiScanCard,
  SingleScanCard,
  TemplateCard,
  changeScope,
  scopeEmptyState,
  type ScanScope,
} from "../components/ReportScope";
import { ValidationPanel } from "../components/ValidationPanel";
import { useGenerateReport, type GenerateReport } from "./useGenerateReport";

const nav = () => navigationStore.getState();

const buttonClasses = "py-2 px-4 rounded-control text-control font-semibold";

function ScanTrail({ client, engagement, scan }: ScanScope) {
  return (
    <Breadcrumb
      items={[
        { label: "Clients", onClick: () => nav().navigateTo({ page: "home" }) },
        {
          label: client.name,
          onClick: () =>
            nav().navigateTo({ page: "client", clientId: client.id }, { currentClient: client }),
        },
        {
          label: "Findings",
          onClick: () => nav().openScan("findings", client, engagement, scan),
        },
        { label: "Generate Report" },
      ]}
    />
  );
}

function PageHeader() {
  return (
    <header>
      <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">Report</div>
      <h1 className="m-0 mt-0.5 text-title font-bold">Generate Report</h1>
      <div className="text-control text-fg-secondary mt-0.5">
        Configure your report settings and export to PDF.
      </div>
    </header>
  );
}

// The error banner, the checks' panel, the option cards and the two buttons.
function WorkingArea({ page }: { page: GenerateReport }) {
  const { state, dispatch } = page;
  return (
    <>
      {state.error && (
        <div ref={page.errorBanner}>
          <ErrorBanner
            message={state.error}
            onDismiss={() => dispatch({ type: "error", message: null })}
          />
        </div>
      )}
      {state.result && !state.dismissed && (
        <ValidationPanel
          ref={page.validationPanel}
          result={state.result}
          expanded={state.expanded}
          onToggleExpanded={() => dispatch({ type: "toggleExpanded" })}
          onDismiss={() => dispatch({ type: "dismiss", dismissed: true })}
        />
      )}
      <FirmBrandingCard branding={page.branding} />
      <ExecutiveSummaryCard
        summary={state.summary}
        saved={state.summarySaved}
        onType={(text) => dispatch({ type: "summary", text })}
        onLeave={page.storeSummary}
      />
      <ReportContentsCard
        choices={state.choices}
        templateType={page.template.templateType}
        onInclude={page.flipInclude}
        onWatermark={page.flipWatermark}
        onPreset={page.choosePreset}
        onCustomText={page.typeWatermark}
      />
      <div className="flex gap-3">
        <Button
          disabled={!page.canGenerate}
          onClick={page.generate}
          className={cx(buttonClasses, "flex-1")}
        >
          {state.generating ? "Generating..." : "Generate & Preview Report"}
        </Button>
        <Button
          variant="outline"
          disabled={!page.canValidate}
          onClick={page.validate}
          className={cx(buttonClasses, "disabled:opacity-50 disabled:cursor-not-allowed")}
        >
          {state.validating ? "Validating..." : "Validate Data"}
        </Button>
      </div>
      <div className="text-detail text-fg-muted">
        Opens a preview window inside OrvantaReport. Use the Export PDF button in the preview to
        save as PDF.
      </div>
    </>
  );
}

export function GenerateReportPage() {
  const page = useGenerateReport();
  const { state, dispatch, client, engagement, scan } = page;

  if (page.preview)
    return (
      <div ref={page.root} className="h-full">
        <ReportPreview
          reportTitle={page.preview.title}
          document={page.preview.document}
          onBack={page.leavePreview}
        />
      </div>
    );

  if (page.gone !== null)
    return (
      <div ref={page.root} className="p-6 flex flex-col gap-4 max-w-225">
        <PageHeader />
        <DeletedScope gone={page.gone} onChooseScan={changeScope} />
      </div>
    );

  const empty = scopeEmptyState(state.mode, scan, engagement);
  const working = engagement !== null && (scan !== null || state.mode === "all");
  return (
    <div ref={page.root} className="p-6 flex flex-col gap-4 max-w-225">
      {client && engagement && scan && (
        <ScanTrail client={client} engagement={engagement} scan={scan} />
      )}
      <PageHeader />

      <TemplateCard template={page.template} />

      {engagement && (
        <ModeSwitch mode={state.mode} onMode={(mode) => dispatch({ type: "mode", mode })} />
      )}

      {state.mode === "single" && client && engagement && scan && (
        <SingleScanCard client={client} engagement={engagement} scan={scan} />
      )}

      {state.mode === "all" && client && engagement && (
        <MultiScanCard
          client={client}
          engagement={engagement}
          listed={page.listed}
          loaded={page.scans.data !== undefined}
          selected={state.selected}
          dispatch={dispatch}
        />
      )}

      {empty}

      {!empty && working && <WorkingArea page={page} />}
    </div>
  );
}
