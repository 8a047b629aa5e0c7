import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";

export const settingsQuery = queryOptions({
  queryKey: queryKeys.settings(),
  queryFn: () => invokeJson("get_settings", {}, "app settings"),
});

// Every setting, key to value. `enabled` holds the read back until the database is unlocked.
export function useSettings({ enabled = true }: { enabled?: boolean } = {}) {
  return useQuery({ ...settingsQuery, enabled });
}

// Settings are texts; switches are "true" or "false".
export function setSetting(key: string, value: string): Promise<null> {
  return invoke("set_setting", { key, value });
}
