import { fieldSetter, type SliceCreator } from "./slice";
import type { DataOf, FiltersSlice } from "./types";

export const initialFilters = (): DataOf<FiltersSlice> => ({
  findingsSearchTerm: "",
  findingsSeverityFilter: "",
  findingsStatusFilter: "all",
  triageSearchTerm: "",
  triageStatusFilter: "all",
});

export const createFiltersSlice: SliceCreator<FiltersSlice> = (set) => ({
  ...initialFilters(),
  setFindingsSearchTerm: fieldSetter(set, "findingsSearchTerm"),
  setFindingsSeverityFilter: fieldSetter(set, "findingsSeverityFilter"),
  setFindingsStatusFilter: fieldSetter(set, "findingsStatusFilter"),
  setTriageSearchTerm: fieldSetter(set, "triageSearchTerm"),
  setTriageStatusFilter: fieldSetter(set, "triageStatusFilter"),
});
