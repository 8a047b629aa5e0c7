import { queryOptions, useQuery } from "@tanstack/react-query";
import { invokeJson } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";

export const settingsQuery = queryOptions({
  queryKey: queryKeys.settings(),
  queryFn: () => invokeJson("get_settings", {}, "app settings"),
});

// Every setting, key to value. `enabled` holds the read back until the database is unlocked.
export function useSettings({ enabled = true }: { enabled?: boolean } = {}) {
  return useQuery({ ...settingsQuery, enabled });
}
