import { fieldSetter, type SliceCreator } from "./slice";
import type { DataOf, HandOverSlice } from "./types";

export const initialHandOver = (): DataOf<HandOverSlice> => ({
  findingNavList: [],
  findingNavSource: "findings",
  findingNavScanId: "",
  selectedTemplate: null,
});

export const createHandOverSlice: SliceCreator<HandOverSlice> = (set) => ({
  ...initialHandOver(),
  setFindingNavList: (findingNavList, findingNavSource, findingNavScanId) =>
    set({ findingNavList, findingNavSource, findingNavScanId }),
  setSelectedTemplate: fieldSetter(set, "selectedTemplate"),
});
