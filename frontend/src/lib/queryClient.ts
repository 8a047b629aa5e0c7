import { QueryClient } from "@tanstack/react-query";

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
