import { useQuery } from "@tanstack/react-query";
import { invokeJson } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";
import type { Client, Engagement } from "../../../lib/records";

// Every figure of the dashboard, in one read; fetched again on every visit.
export function useDashboardStats() {
  return useQuery({
    queryKey: queryKeys.dashboardStats(),
    queryFn: () => invokeJson("get_dashboard_stats", {}, "dashboard statistics"),
  });
}

// The records a row of the dashboard opens, read fresh at the click: the cached lists may be older
// than the figures.
export function getClients(): Promise<Client[]> {
  return invokeJson("get_clients", {}, "client list");
}

export function getEngagements(clientId: string): Promise<Engagement[]> {
  return invokeJson("get_engagements", { clientId }, "engagement list");
}
