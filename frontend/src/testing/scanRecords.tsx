import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import type { CommandArgs } from "../lib/invoke";
import type { Client, Engagement, Scan } from "../lib/records";
import { installFakeBridge, type FakeHandler } from "./fakeBridge";
import { findingSummary } from "./findingRecords";
import { triageRow } from "./triageRecords";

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

// The findings page's and Triage's lists of each scan, as the back end answers them, from the rows
// (id and title) that `rowsOf` gives for a scan: none for a scan that is not stored.
export function findingLists(rowsOf: (scanId: string) => { id: string; title: string }[]) {
  const rows = (scanId: unknown) => rowsOf(scanId as string);
  return {
    get_findings: ({ scanId }: CommandArgs) =>
      JSON.stringify(
        rows(scanId).map(({ id, title }) =>
          findingSummary({ id, scanId: scanId as string, originalTitle: title }),
        ),
      ),
    get_triage_findings: ({ scanId }: CommandArgs) =>
      JSON.stringify(
        rows(scanId).map(({ id, title }) =>
          triageRow(id, { scanId: scanId as string, originalTitle: title }),
        ),
      ),
  };
}

export interface ScanScope {
  client: Client;
  engagement: Engagement;
  scan: Scan;
}

// Client n with engagement n holding scan n, named as given: one of several clients of a test.
export function numberedScope(
  n: number,
  client: string,
  engagement: string,
  scan: string,
): ScanScope {
  return {
    client: { id: `c${n}`, name: client, shortName: null, industry: null, logo: null } as Client,
    engagement: {
      id: `e${n}`,
      clientId: `c${n}`,
      name: engagement,
      status: "active",
    } as Engagement,
    scan: {
      id: `s${n}`,
      engagementId: `e${n}`,
      name: scan,
      hostCount: 1,
      createdAt: "2026-09-01T10:00:00Z",
    } as Scan,
  };
}

// The lists of clients, of a client's engagements and of an engagement's scans, read from `db` at
// each call, so that a test's writes show in them.
export function storedLists(db: { clients: Client[]; engagements: Engagement[]; scans: Scan[] }) {
  return {
    get_clients: () => JSON.stringify(db.clients),
    get_engagements: ({ clientId }: CommandArgs) =>
      JSON.stringify(db.engagements.filter((e) => e.clientId === clientId)),
    get_scans: ({ engagementId }: CommandArgs) =>
      JSON.stringify(db.scans.filter((s) => s.engagementId === engagementId)),
  };
}
