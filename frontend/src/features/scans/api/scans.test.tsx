import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../testing/fakeBridge";
import type { LibraryFinding } from "../../../lib/records";
import { engagementKeys } from "../../engagements/api/engagements";
import { useAddLibraryFindingToScan } from "../../library/api/library";
import { scanKeys, useDeleteScan, useImportNessusScan, useRenameScan } from "./scans";

// The comparison is kept fresh for five minutes; a scan written in between must not leave the old
// pair of scans (or their old names) on show.
describe("a scan write", () => {
  it.each<{ write: string; run: () => () => Promise<unknown> }>([
    {
      write: "import",
      run: () => {
        const mutation = useImportNessusScan("e1");
        return () => mutation.mutateAsync({ filePath: "/tmp/third.nessus", scanName: null });
      },
    },
    {
      write: "rename",
      run: () => {
        const mutation = useRenameScan("e1");
        return () => mutation.mutateAsync({ scanId: "s1", name: "Renamed" });
      },
    },
    {
      write: "delete",
      run: () => {
        const mutation = useDeleteScan("e1");
        return () => mutation.mutateAsync("s1");
      },
    },
    {
      write: "library entry added to a scan",
      run: () => {
        const mutation = useAddLibraryFindingToScan();
        const entry = { id: "l1" } as LibraryFinding;
        return () => mutation.mutateAsync({ entry, scanId: "s1", engagementId: "e1" });
      },
    },
  ])(
    "marks the engagement's comparison, scans and figures stale after a $write",
    async ({ run }) => {
      installFakeBridge({
        import_nessus_scan: () => "s3",
        update_scan_name: () => null,
        delete_scan: () => null,
        add_library_finding_to_scan: () => "{}",
        frontend_log: () => null,
      });
      const client = new QueryClient();
      client.setQueryData(scanKeys.comparison("e1"), { newScanName: "March" });
      client.setQueryData(scanKeys.comparison("other"), { newScanName: "Elsewhere" });
      client.setQueryData(scanKeys.list("e1"), [{ id: "s1", findingCount: 78 }]);
      client.setQueryData(engagementKeys.summary("e1"), { totalFindings: 78 });
      const wrapper = ({ children }: { children: ReactNode }) => (
        <QueryClientProvider client={client}>{children}</QueryClientProvider>
      );
      const { result } = renderHook(run, { wrapper });
      await act(() => result.current());
      expect(client.getQueryState(scanKeys.comparison("e1"))?.isInvalidated).toBe(true);
      expect(client.getQueryState(scanKeys.comparison("other"))?.isInvalidated).toBe(false);
      expect(client.getQueryState(scanKeys.list("e1"))?.isInvalidated).toBe(true);
      expect(client.getQueryState(engagementKeys.summary("e1"))?.isInvalidated).toBe(true);
    },
  );
});
