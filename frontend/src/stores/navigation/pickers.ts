import { fieldSetter, type SliceCreator } from "./slice";
import type { DataOf, PickersSlice } from "./types";

export const initialPickers = (): DataOf<PickersSlice> => ({
  showFindingsScanSelector: false,
  showReportScanSelector: false,
  showTriageScanSelector: false,
});

export const createPickersSlice: SliceCreator<PickersSlice> = (set) => ({
  ...initialPickers(),
  setShowFindingsScanSelector: fieldSetter(set, "showFindingsScanSelector"),
  setShowReportScanSelector: fieldSetter(set, "showReportScanSelector"),
  setShowTriageScanSelector: fieldSetter(set, "showTriageScanSelector"),
});
