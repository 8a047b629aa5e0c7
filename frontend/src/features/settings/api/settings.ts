import { queryOptions, useQuery, type QueryClient } from "@tanstack/react-query";
import { invoke, invokeJson } from "../../../lib/commands";
import { markStale } from "../../../lib/queryClient";

// The settings are read and cached as one record.
export const settingsKeys = { all: ["settings"] as const };

export const settingsQuery = queryOptions({
  queryKey: settingsKeys.all,
  queryFn: () => invokeJson("get_settings", {}, "app settings"),
});

// Every setting, key to value. `enabled` holds the read back until the database is unlocked;
// `what` names the settings in the error of a read that the screen itself starts ("firm settings",
// "email settings"), the cached record being the same for every screen.
export function useSettings({ enabled = true, what }: { enabled?: boolean; what?: string } = {}) {
  return useQuery({
    ...settingsQuery,
    ...(what === undefined ? {} : { queryFn: () => invokeJson("get_settings", {}, what) }),
    enabled,
  });
}

// Settings are texts; switches are "true" or "false". Every write of a setting goes through here:
// once it has gone through, the cached settings are marked stale and the screens showing them read
// them again, so no screen is left with (or later takes) a copy from before the write. Answers once
// that read is done.
export async function setSetting(client: QueryClient, key: string, value: string): Promise<null> {
  const answer = await invoke("set_setting", { key, value });
  await markStale(client, [settingsKeys.all]);
  return answer;
}

// The same write without waiting, for a remembered choice (a layout, a report option): a failure
// only means that the next visit starts from what was stored before, which is not worth a message.
export function rememberSetting(client: QueryClient, key: string, value: string): void {
  setSetting(client, key, value).catch(() => undefined);
}
