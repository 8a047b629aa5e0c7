import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useReducer, useRef, useState } from "react";
import { useEntryState, useNavigationStore } from "../../../stores/navigationStore";
import { useScans, useStoredScope } from "../../scans/api/scans";
import { rememberSetting, useSettings } from "../../settings/api/settings";
import { useExecutiveSummary, useSaveExecutiveSummary } from "../api/reports";
import {
  generateAndPreview,
  validateData,
  type GenerateContext,
} from "../components/generateActions";
import { generateReducer, initialGenerateState } from "../components/generateState";
import {
  brandingOf,
  defaultTemplate,
  executiveSummaryKey,
  type IncludeField,
} from "../components/generateSteps";

// A composed report in the preview, under its title.
export interface ReportShown {
  title: string;
  document: string;
}

// The Generate Report page's state and what its controls do; the page only lays it out.
export function useGenerateReport() {
  // The page names the client and the scan as they are stored now; one deleted since it was picked
  // is `gone`, and the page says so in place of the scope. The report reads the client again when it
  // is composed.
  const picked = useNavigationStore((s) => s.reportClient);
  const pickedEngagement = useNavigationStore((s) => s.reportEngagement);
  const pickedScan = useNavigationStore((s) => s.reportScan);
  const stored = useStoredScope({
    client: picked,
    engagement: pickedEngagement,
    scan: pickedScan,
  });
  const client = stored.client ?? picked;
  const engagement = stored.engagement ?? pickedEngagement;
  const scan = stored.scan ?? pickedScan;
  const selectedTemplate = useNavigationStore((s) => s.selectedTemplate);
  const queryClient = useQueryClient();
  const scanId = scan?.id ?? null;
  const engagementId = engagement?.id ?? null;

  const settings = useSettings();
  const scans = useScans(engagementId, "engagement scans");
  const storedSummary = useExecutiveSummary(scanId);
  const saveSummary = useSaveExecutiveSummary();

  const [state, dispatch] = useReducer(generateReducer, undefined, initialGenerateState);
  // The report previewed stays with the page's entry: Back and Forward show it again.
  const [preview, setPreview] = useEntryState<ReportShown | null>("report preview", null);
  const root = useRef<HTMLDivElement>(null);
  const validationPanel = useRef<HTMLDivElement>(null);
  const errorBanner = useRef<HTMLDivElement>(null);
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
    if (state.applied || !settingsRead || !settings.data) return;
    dispatch({ type: "storedOptions", settings: settings.data, scanId });
  }, [state.applied, settingsRead, settings.data, scanId]);

  useEffect(() => {
    if (scans.data) dispatch({ type: "scansListed", listed: scans.data });
  }, [scans.data]);

  const selectionKey = [...state.selected].sort().join(",");
  useEffect(() => {
    dispatch({ type: "scopeChanged" });
  }, [state.mode, scanId, engagementId, selectionKey]);

  useEffect(() => {
    if (storedSummary.data !== undefined) dispatch({ type: "summary", text: storedSummary.data });
  }, [storedSummary.data]);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  useEffect(() => {
    if (resultsToReveal > 0) validationPanel.current?.scrollIntoView?.({ block: "nearest" });
  }, [resultsToReveal]);

  // A failed generation is reported at the head of the page, far above the button that started it.
  useEffect(() => {
    if (state.error) errorBanner.current?.scrollIntoView?.({ block: "nearest" });
  }, [state.error]);

  const mainArea = () => root.current?.closest("main") ?? null;

  const context = (): GenerateContext => ({
    state,
    dispatch,
    queryClient,
    scanId,
    engagementId,
    clientId: picked?.id ?? null,
    branding,
    template,
    listedCount: listed.length,
    revealResult: () => setResultsToReveal((count) => count + 1),
    showPreview: (title, document) => {
      const main = mainArea();
      savedScroll.current = main?.scrollTop ?? 0;
      setPreview({ title, document });
      main?.scrollTo?.({ top: 0 });
    },
  });

  function flipInclude(field: IncludeField) {
    const on = !state.choices.includes[field];
    dispatch({ type: "include", field, on });
    if (field !== "includeExecSummary") rememberSetting(queryClient, field, String(on));
    else if (scanId) rememberSetting(queryClient, executiveSummaryKey(scanId), String(on));
  }

  function flipWatermark() {
    const on = !state.choices.watermarkOn;
    dispatch({ type: "watermarkOn", on });
    rememberSetting(queryClient, "includeWatermark", String(on));
  }

  function choosePreset(preset: string) {
    dispatch({ type: "watermarkPreset", preset });
    rememberSetting(queryClient, "watermarkPreset", preset);
  }

  function typeWatermark(text: string) {
    dispatch({ type: "watermarkCustomText", text });
    rememberSetting(queryClient, "watermarkCustomText", text);
  }

  function storeSummary() {
    if (!scanId) return;
    saveSummary.mutate(
      { scanId, summary: state.summary },
      {
        onSuccess: () => {
          clearTimeout(savedTimer.current);
          dispatch({ type: "summarySaved", shown: true });
          savedTimer.current = setTimeout(
            () => dispatch({ type: "summarySaved", shown: false }),
            2000,
          );
        },
      },
    );
  }

  function leavePreview() {
    setPreview(null);
    requestAnimationFrame(() => mainArea()?.scrollTo?.({ top: savedScroll.current }));
  }

  const noneSelected = state.selected.length === 0;
  const { generating, validating, mode } = state;
  return {
    state,
    dispatch,
    preview,
    client,
    engagement,
    scan,
    // What was deleted of the scope, where it matters: the client, or in single mode the scan.
    gone: stored.gone === "scan" && mode === "all" ? null : stored.gone,
    scans,
    listed,
    branding,
    template,
    root,
    validationPanel,
    errorBanner,
    canGenerate:
      !generating &&
      !validating &&
      branding.firmName.trim() !== "" &&
      !(mode === "all" && noneSelected),
    canValidate:
      !validating &&
      !generating &&
      !(mode === "single" && !scanId) &&
      !(mode === "all" && noneSelected),
    flipInclude,
    flipWatermark,
    choosePreset,
    typeWatermark,
    storeSummary,
    leavePreview,
    validate: () => void validateData(context()),
    generate: () => void generateAndPreview(context()),
  };
}

export type GenerateReport = ReturnType<typeof useGenerateReport>;
