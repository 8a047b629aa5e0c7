// Everything the Generate Report page holds while it is shown, as one reducer: the scope, the
// report options, the executive summary box, the two checks, the generation and the preview.

import type { Settings } from "../../../lib/records";
import type { ReportCheckResult } from "./checkReportData";
import {
  initialChoices,
  keptSelection,
  storedChoices,
  type IncludeField,
  type ReportChoices,
} from "./generateSteps";

export type ReportMode = "single" | "all";

export interface GenerateState {
  mode: ReportMode;
  // The scans of the engagement in a multi-scan report, in the order they were picked.
  selected: string[];
  result: ReportCheckResult | null;
  dismissed: boolean;
  expanded: boolean;
  validating: boolean;
  generating: boolean;
  error: string | null;
  summary: string;
  summarySaved: boolean;
  choices: ReportChoices;
  // The stored options have been applied; they count once per visit.
  applied: boolean;
}

export function initialGenerateState(): GenerateState {
  return {
    mode: "single",
    selected: [],
    result: null,
    dismissed: false,
    expanded: true,
    validating: false,
    generating: false,
    error: null,
    summary: "",
    summarySaved: false,
    choices: initialChoices(),
    applied: false,
  };
}

export type GenerateEvent =
  | { type: "mode"; mode: ReportMode }
  | { type: "scansListed"; listed: { id: string }[] }
  | { type: "toggleScan"; scanId: string }
  | { type: "selectAll"; ids: string[] }
  | { type: "scopeChanged" }
  | { type: "storedOptions"; settings: Settings; scanId: string | null }
  | { type: "include"; field: IncludeField; on: boolean }
  | { type: "watermarkOn"; on: boolean }
  | { type: "watermarkPreset"; preset: string }
  | { type: "watermarkCustomText"; text: string }
  | { type: "summary"; text: string }
  | { type: "summarySaved"; shown: boolean }
  | { type: "validating"; on: boolean }
  | { type: "generating"; on: boolean }
  | { type: "result"; result: ReportCheckResult }
  | { type: "dismiss"; dismissed: boolean }
  | { type: "toggleExpanded" }
  | { type: "error"; message: string | null };

export function generateReducer(state: GenerateState, event: GenerateEvent): GenerateState {
  switch (event.type) {
    case "mode":
      return { ...state, mode: event.mode };
    case "scansListed": {
      const selected = keptSelection(state.selected, event.listed);
      return selected === state.selected ? state : { ...state, selected };
    }
    case "toggleScan":
      return {
        ...state,
        selected: state.selected.includes(event.scanId)
          ? state.selected.filter((id) => id !== event.scanId)
          : [...state.selected, event.scanId],
      };
    case "selectAll":
      return { ...state, selected: event.ids };
    case "scopeChanged":
      return { ...state, result: null, dismissed: false };
    case "storedOptions":
      return state.applied
        ? state
        : { ...state, choices: storedChoices(event.settings, event.scanId), applied: true };
    case "include":
      return {
        ...state,
        choices: {
          ...state.choices,
          includes: { ...state.choices.includes, [event.field]: event.on },
        },
      };
    case "watermarkOn":
      return { ...state, choices: { ...state.choices, watermarkOn: event.on } };
    case "watermarkPreset":
      return { ...state, choices: { ...state.choices, watermarkPreset: event.preset } };
    case "watermarkCustomText":
      return { ...state, choices: { ...state.choices, watermarkCustomText: event.text } };
    case "summary":
      return { ...state, summary: event.text };
    case "summarySaved":
      return { ...state, summarySaved: event.shown };
    case "validating":
      return { ...state, validating: event.on };
    case "generating":
      return { ...state, generating: event.on };
    case "result":
      return { ...state, result: event.result };
    case "dismiss":
      return { ...state, dismissed: event.dismissed };
    case "toggleExpanded":
      return { ...state, expanded: !state.expanded };
    case "error":
      return { ...state, error: event.message };
  }
}
