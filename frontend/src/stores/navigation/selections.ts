import { fieldSetter, type SliceCreator } from "./slice";
import type { Selections, SelectionsSlice } from "./types";

export const noSelections: Selections = {
  currentClient: null,
  currentEngagement: null,
  currentScan: null,
  findingsClient: null,
  findingsEngagement: null,
  findingsScan: null,
  reportClient: null,
  reportEngagement: null,
  reportScan: null,
  triageClient: null,
  triageEngagement: null,
  triageScan: null,
};

export const selectionKeys = Object.keys(noSelections) as (keyof Selections)[];

export const createSelectionsSlice: SliceCreator<SelectionsSlice> = (set) => ({
  ...noSelections,
  setCurrentClient: fieldSetter(set, "currentClient"),
  setCurrentEngagement: fieldSetter(set, "currentEngagement"),
  setCurrentScan: fieldSetter(set, "currentScan"),
  setFindingsClient: fieldSetter(set, "findingsClient"),
  setFindingsEngagement: fieldSetter(set, "findingsEngagement"),
  setFindingsScan: fieldSetter(set, "findingsScan"),
  setReportClient: fieldSetter(set, "reportClient"),
  setReportEngagement: fieldSetter(set, "reportEngagement"),
  setReportScan: fieldSetter(set, "reportScan"),
  setTriageClient: fieldSetter(set, "triageClient"),
  setTriageEngagement: fieldSetter(set, "triageEngagement"),
  setTriageScan: fieldSetter(set, "triageScan"),
  setCurrentSelection: (currentClient, currentEngagement, currentScan) =>
    set({ currentClient, currentEngagement, currentScan }),
});
