import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { markStale } from "../../../lib/queryClient";
import type { LibraryFinding } from "../../../lib/records";
import { engagementKeys } from "../../engagements/api/engagements";
import { findingKeys } from "../../findings/api/findings";
import { scanKeys } from "../../scans/api/scans";

export const libraryKeys = {
  all: ["library"] as const,
  entries: (search: string | null, category: string | null) =>
    [...libraryKeys.all, "entries", search, category] as const,
  categories: () => [...libraryKeys.all, "categories"] as const,
};

// An empty search or no chosen category asks for everything: both go to the back end as null, and
// the cache key holds the same nulls, so "" and null never fetch the same list twice.
function filterArgs(search: string, category: string) {
  return { search: search === "" ? null : search, category: category === "" ? null : category };
}

// The library entries whose title matches the search, in the chosen category, by title.
export function useLibraryFindings(search: string, category: string) {
  const args = filterArgs(search, category);
  return useQuery({
    queryKey: libraryKeys.entries(args.search, args.category),
    queryFn: () => invokeJson("get_library_findings", args, "finding library entries"),
  });
}

export function useLibraryCategories() {
  return useQuery({
    queryKey: libraryKeys.categories(),
    queryFn: () => invokeJson("get_library_categories", {}, "finding library categories"),
  });
}

// The texts of an entry as the editor sends them: empty optional texts are null.
export interface LibraryEntryFields {
  title: string;
  severity: number;
  category: string | null;
  description: string | null;
  recommendation: string | null;
  refs: string | null;
  triagePriority: string | null;
}

// Creates the entry, or overwrites the one with `id`.
export function useSaveLibraryFinding() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ id, fields }: { id: string | null; fields: LibraryEntryFields }) =>
      id === null
        ? invokeJson("create_library_finding", fields, "finding library entry").then(() => null)
        : invoke("update_library_finding", { id, ...fields }),
    onSuccess: () => markStale(client, [libraryKeys.all]),
  });
}

export function useDeleteLibraryFinding() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => invoke("delete_library_finding", { id }),
    onSuccess: () => markStale(client, [libraryKeys.all]),
  });
}

export interface AddToScanArgs {
  entry: LibraryFinding;
  scanId: string;
  // The engagement the scan belongs to.
  engagementId: string;
}

// Each call inserts another custom finding into the scan, even for an entry added before. The new
// finding changes the scan's finding count (its lists and the engagement's figures; the dashboard
// reads its figures afresh on every visit) and what the engagement's comparison finds new.
export function useAddLibraryFindingToScan() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ entry, scanId }: AddToScanArgs) =>
      invoke("add_library_finding_to_scan", { libraryFindingId: entry.id, scanId }),
    onSuccess: (_answer, { scanId, engagementId }) =>
      markStale(client, [
        findingKeys.list(scanId),
        scanKeys.lists(),
        scanKeys.comparison(engagementId),
        engagementKeys.summary(engagementId),
      ]),
  });
}

// Copies a finding of a scan into the library as a new entry.
export function saveFindingToLibrary(findingId: string) {
  return invokeJson("save_finding_to_library", { findingId }, "library finding");
}
