import { useCallback } from "react";
import { QueryClient, useQuery, type UseQueryOptions } from "@tanstack/react-query";

// A query key. Each area's api/ module has one factory of them, hierarchical from the area's name
// down (`clientKeys.all`, `clientKeys.contacts(clientId)`): a key marks stale every key that begins
// with it, so a write names exactly the part it changed.
export type QueryKey = readonly unknown[];

export async function markStale(client: QueryClient, keys: QueryKey[]): Promise<void> {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

// The library's defaults are the page's rules (stale at once, three retries, no retried writes), so
// nothing is overridden here.
export function createQueryClient(): QueryClient {
  return new QueryClient();
}

// A record picked earlier (the navigation keeps a copy of it with the pick, and its history a copy
// of each), as the list it belongs to holds it now: a rename shows. The picked copy stands until the
// list has answered, and where it cannot be read; null once the list answers without it (deleted).
export function useListedRecord<T extends { id: string }, K extends QueryKey>(
  list: Omit<UseQueryOptions<T[], Error, T[], K>, "select">,
  picked: T | null,
): T | null {
  const id = picked?.id ?? null;
  const select = useCallback((rows: T[]) => rows.find((row) => row.id === id) ?? null, [id]);
  const listed = useQuery({ ...list, enabled: id === null ? false : list.enabled, select });
  return listed.data === undefined ? picked : listed.data;
}
