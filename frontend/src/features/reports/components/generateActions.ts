// The three runs of the Generate Report page: the back end's check, Validate Data (both checks)
// and Generate & Preview (check, compose, save, hand to the preview). Each reads the page's state
// as it was when its button was pressed and reports what it finds through the page's reducer.

import type { QueryClient } from "@tanstack/react-query";
import { clientDeletedText } from "../../../components/DeletedScope";
import { failureMessage } from "../../../lib/commands";
import { frontendLog } from "../../../lib/log";
import type { Client, EngagementReportData, ReportData } from "../../../lib/records";
import { readStoredClient } from "../../clients/api/clients";
import type { SelectedTemplate } from "../../../stores/navigationStore";
import {
  getEngagementReportData,
  getReportData,
  openReportPreview,
  saveReportHistory,
  validateReportData,
} from "../api/reports";
import type { ReportOptions } from "../documents/reportFrame";
import { checkReportData, type ReportCheckResult } from "./checkReportData";
import { composeAside } from "./composeAside";
import type { GenerateEvent, GenerateState } from "./generateState";
import {
  backendCheck,
  historyName,
  mergeChecks,
  scanLabel,
  utcDate,
  watermarkText,
  type Branding,
} from "./generateSteps";

export interface GenerateContext {
  state: GenerateState;
  dispatch: (event: GenerateEvent) => void;
  queryClient: QueryClient;
  scanId: string | null;
  engagementId: string | null;
  // The client of the scope; its record is read when the report is composed.
  clientId: string | null;
  branding: Branding;
  template: SelectedTemplate;
  listedCount: number;
  // Brings the validation panel into view once the result just reported is drawn.
  revealResult: () => void;
  // Shows the composed document in the preview under its title.
  showPreview: (title: string, document: string) => void;
}

async function runBackendValidation(ctx: GenerateContext): Promise<ReportCheckResult | null> {
  const { state, dispatch } = ctx;
  dispatch({ type: "validating", on: true });
  dispatch({ type: "dismiss", dismissed: false });
  try {
    let answer = null;
    try {
      answer = await validateReportData({
        scanId: state.mode === "single" ? ctx.scanId : null,
        engagementId: state.mode === "all" ? ctx.engagementId : null,
        scanIds: state.mode === "all" ? state.selected : null,
      });
    } catch (failure) {
      frontendLog.warn(`Backend validation failed: ${failureMessage(failure)}`);
    }
    const shown = backendCheck(answer);
    dispatch({ type: "result", result: shown });
    return shown;
  } catch (failure) {
    frontendLog.error(`Validation failed: ${failureMessage(failure)}`);
    return null;
  } finally {
    dispatch({ type: "validating", on: false });
  }
}

function fetchData(ctx: GenerateContext): Promise<ReportData | EngagementReportData> | null {
  if (ctx.state.mode === "all" && ctx.engagementId)
    return getEngagementReportData(ctx.engagementId, ctx.state.selected);
  if (ctx.scanId) return getReportData(ctx.scanId);
  return null;
}

export async function validateData(ctx: GenerateContext) {
  const { dispatch } = ctx;
  const shown = await runBackendValidation(ctx);
  if (!shown) return;
  ctx.revealResult();
  try {
    const fetching = fetchData(ctx);
    if (!fetching) return;
    dispatch({ type: "result", result: mergeChecks(shown, checkReportData(await fetching)) });
    ctx.revealResult();
  } catch (failure) {
    const text = failureMessage(failure);
    frontendLog.warn(`Fetching the report data for the page's own checks failed: ${text}`);
    dispatch({
      type: "result",
      result: {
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
      },
    });
    ctx.revealResult();
  }
}

function reportOptions(ctx: GenerateContext, client: Client | null): ReportOptions {
  const { branding, state } = ctx;
  const trimmed = state.summary.trim();
  return {
    firmName: branding.firmName,
    primaryColor: branding.primaryColor,
    firmLogo: branding.firmLogo,
    clientLogo: client?.logo ?? null,
    executiveSummary: trimmed === "" ? null : trimmed,
    ...state.choices.includes,
    watermarkText: watermarkText(state.choices),
  };
}

// The scope's client as it is stored now (a logo may have been given or removed since the scan was
// picked): null without one, "gone" once it is no longer stored.
async function storedClient(ctx: GenerateContext): Promise<Client | null | "gone"> {
  if (!ctx.clientId) return null;
  return (await readStoredClient(ctx.queryClient, ctx.clientId)) ?? "gone";
}

// Composes the checked data, keeps it in the history and hands it to the preview slot.
async function composeAndPreview(
  ctx: GenerateContext,
  data: ReportData | EngagementReportData,
  client: Client | null,
) {
  const { state, template } = ctx;
  const html = await composeAside({
    templateType: template.templateType,
    data,
    options: reportOptions(ctx, client),
  });
  const named = "scanNames" in data ? data.scanNames.length : 0;
  const label = scanLabel(
    state.mode,
    data.scan.scanName,
    named,
    state.selected.length,
    ctx.listedCount,
  );
  await saveReportHistory(ctx.queryClient, {
    name: historyName(data.scan.clientName, data.scan.engagementName, label, utcDate(new Date())),
    clientName: data.scan.clientName,
    engagementName: data.scan.engagementName,
    scanName: label,
    templateName: template.name,
    htmlContent: html,
  });
  frontendLog.debug(`report generated: template=${template.templateType}`);
  await openReportPreview(html);
  ctx.showPreview(`${data.scan.engagementName} — ${template.name}`, html);
}

export async function generateAndPreview(ctx: GenerateContext) {
  const { state, dispatch } = ctx;
  if (state.mode === "single" ? !ctx.scanId : !ctx.engagementId || state.selected.length === 0)
    return;
  dispatch({ type: "generating", on: true });
  dispatch({ type: "error", message: null });
  try {
    let client;
    try {
      client = await storedClient(ctx);
    } catch (failure) {
      dispatch({
        type: "error",
        message: `Failed to generate report: the client's details could not be read: ${failureMessage(failure)}`,
      });
      return;
    }
    if (client === "gone") {
      dispatch({ type: "error", message: clientDeletedText });
      return;
    }
    const shown = await runBackendValidation(ctx);
    if (!shown) {
      dispatch({
        type: "error",
        message: "Data validation could not complete. Please try again or check your data.",
      });
      return;
    }
    if (shown.errors.length > 0) {
      dispatch({
        type: "error",
        message: "Validation errors found — please resolve them before generating the report.",
      });
      return;
    }
    try {
      const data = await fetchData(ctx)!;
      const own = checkReportData(data);
      if (own.errors.length + own.warnings.length > 0)
        dispatch({ type: "result", result: mergeChecks(shown, own) });
      if (own.errors.length > 0) {
        dispatch({
          type: "error",
          message:
            "The report data failed the page's own checks — please resolve the errors before generating the report.",
        });
        return;
      }
      await composeAndPreview(ctx, data, client);
    } catch (failure) {
      dispatch({ type: "error", message: `Failed to generate report: ${failureMessage(failure)}` });
    }
  } finally {
    dispatch({ type: "generating", on: false });
  }
}
