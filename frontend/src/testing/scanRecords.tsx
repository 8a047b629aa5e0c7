import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { installFakeBridge, type FakeHandler } from "./fakeBridge";

// One client with one engagement with one scan, as the back end answers them, for the widgets that
// walk from a client to a scan.

// A query client as the page's, but without retries, so that a failed read shows at once.
export const testQueryClient = () =>
  new QueryClient({ defaultOptions: { queries: { retry: false } } });

// A test that shows a screen again hands in the client, so that its cache outlives the screen.
export function withQueries(children: ReactNode, client = testQueryClient()) {
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

export const acme = { id: "c1", name: "Acme", shortName: "ACM", industry: "Retail" };
export const pentest = {
  id: "e1",
  clientId: "c1",
  name: "Q3 Pentest",
  status: "active",
  engagementType: null,
  startDate: null,
  endDate: "2026-09-30",
};
export const external = {
  id: "s1",
  engagementId: "e1",
  name: "External",
  hostCount: 3,
  findingCount: 9,
  createdAt: "2026-09-01T10:00:00Z",
};

export function records(overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_clients: () => JSON.stringify([acme]),
    get_engagements: () => JSON.stringify([pentest]),
    get_scans: () => JSON.stringify([external]),
    get_settings: () => "{}",
    "plugin:app|version": () => "0.2.9",
    ...overrides,
  });
}
