import { fieldSetter, type SliceCreator } from "./slice";
import type { Client, Engagement, Scan } from "../../lib/records";
import type { ScanArea, Selections, SelectionsSlice } from "./types";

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

// The current client once `given` is to be it. A scope picked earlier, or a history entry, names its
// client as it was then: the record of the same client held now stays (a logo may have been given
// since), so no older copy is put back.
export function keptClient(held: Client | null, given: Client | null): Client | null {
  return held !== null && given !== null && held.id === given.id ? held : given;
}

// The selections of an area's page for one scan: the area's, and the current ones, so that the top
// bar names the client whose findings or report the page shows.
export function scanSelections(
  area: ScanArea,
  client: Client,
  engagement: Engagement,
  scan: Scan,
): Partial<Selections> {
  return {
    [`${area}Client`]: client,
    [`${area}Engagement`]: engagement,
    [`${area}Scan`]: scan,
    currentClient: client,
    currentEngagement: engagement,
    currentScan: scan,
  };
}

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
});
