import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, invokeJson, type ArgsOf } from "../../../lib/commands";
import { markStale, useListedRecord } from "../../../lib/queryClient";
import type { EngagementReportData, ReportData, ReportHistoryEntry } from "../../../lib/records";

export const reportKeys = {
  all: ["reports"] as const,
  executiveSummary: (scanId: string) => [...reportKeys.all, "executive_summary", scanId] as const,
  templates: () => [...reportKeys.all, "templates"] as const,
  // The history's list and its figures, which every change of the history alters together.
  history: () => [...reportKeys.all, "history"] as const,
  historyList: () => [...reportKeys.history(), "list"] as const,
  historyStats: () => [...reportKeys.history(), "stats"] as const,
};

// The executive summary written for a scan (plain text, empty when none); waits for a scan.
export function useExecutiveSummary(scanId: string | null) {
  return useQuery({
    queryKey: reportKeys.executiveSummary(scanId ?? ""),
    queryFn: () => invoke("get_executive_summary", { scanId: scanId! }),
    enabled: scanId !== null,
  });
}

export function useSaveExecutiveSummary() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (args: ArgsOf<"save_executive_summary">) => invoke("save_executive_summary", args),
    onSuccess: (_, { scanId }) => markStale(client, [reportKeys.executiveSummary(scanId)]),
  });
}

export function validateReportData(args: ArgsOf<"validate_report_data">) {
  return invokeJson("validate_report_data", args, "report validation");
}

export function getReportData(scanId: string): Promise<ReportData> {
  return invokeJson("get_report_data", { scanId }, "report data");
}

export function getEngagementReportData(
  engagementId: string,
  scanIds: string[],
): Promise<EngagementReportData> {
  return invokeJson("get_engagement_report_data", { engagementId, scanIds }, "report data");
}

// Writes the document's file and its history row; the history's lists are then stale.
export async function saveReportHistory(
  client: ReturnType<typeof useQueryClient>,
  args: ArgsOf<"save_report_history">,
): Promise<ReportHistoryEntry> {
  const entry = await invokeJson("save_report_history", args, "report history entry");
  void markStale(client, [reportKeys.history()]);
  return entry;
}

export { openReportPreview } from "./preview";

const templatesQuery = {
  queryKey: reportKeys.templates(),
  queryFn: () => invokeJson("get_report_templates", {}, "report templates"),
};

export function useReportTemplates() {
  return useQuery(templatesQuery);
}

// Whether the template picked is still stored: false once the templates list no longer holds it,
// true while the list is read or when none was picked.
export function useTemplateStored(picked: { id: string } | null): boolean {
  const listed = useListedRecord<{ id: string }, ReturnType<typeof reportKeys.templates>>(
    templatesQuery,
    picked,
  );
  return picked === null || listed !== null;
}

// Whether the template picked was deleted: the templates list, once read, no longer holds it.
export function templateDeleted(
  client: ReturnType<typeof useQueryClient>,
  picked: { id: string } | null,
): boolean {
  if (picked === null) return false;
  const listed = client.getQueryData<{ id: string }[]>(reportKeys.templates());
  return listed !== undefined && !listed.some((template) => template.id === picked.id);
}

export async function saveReportTemplate(
  client: ReturnType<typeof useQueryClient>,
  args: ArgsOf<"save_report_template">,
): Promise<void> {
  await invokeJson("save_report_template", args, "report template");
  await markStale(client, [reportKeys.templates()]);
}

export async function deleteReportTemplate(
  client: ReturnType<typeof useQueryClient>,
  templateId: string,
): Promise<void> {
  await invoke("delete_report_template", { templateId });
  await markStale(client, [reportKeys.templates()]);
}

export function useReportHistory() {
  return useQuery({
    queryKey: reportKeys.historyList(),
    queryFn: () => invokeJson("get_report_history", {}, "report history"),
  });
}

export function useReportHistoryStats() {
  return useQuery({
    queryKey: reportKeys.historyStats(),
    queryFn: () => invokeJson("get_report_history_stats", {}, "report history"),
  });
}

export function openReportFromHistory(historyId: string): Promise<null> {
  return invoke("open_report_from_history", { historyId });
}

export function showReportInFolder(historyId: string): Promise<null> {
  return invoke("show_report_in_folder", { historyId });
}

// A deletion or a clearing changes the list and the figures, read again together; the wait ends
// once both have been.
export async function deleteReportHistory(
  client: ReturnType<typeof useQueryClient>,
  historyId: string,
): Promise<void> {
  try {
    await invoke("delete_report_history", { historyId });
  } finally {
    await markStale(client, [reportKeys.history()]);
  }
}

export async function clearAllReportHistory(
  client: ReturnType<typeof useQueryClient>,
): Promise<void> {
  try {
    await invoke("clear_all_report_history");
  } finally {
    await markStale(client, [reportKeys.history()]);
  }
}
