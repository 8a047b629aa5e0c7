import { useQuery } from "@tanstack/react-query";
import { invokeJson } from "../../../lib/commands";

export const dashboardKeys = {
  all: ["dashboard"] as const,
  stats: () => [...dashboardKeys.all, "stats"] as const,
};

// Every figure of the dashboard, in one read; fetched again on every visit.
export function useDashboardStats() {
  return useQuery({
    queryKey: dashboardKeys.stats(),
    queryFn: () => invokeJson("get_dashboard_stats", {}, "dashboard statistics"),
  });
}
