import { queryOptions, useQuery } from "@tanstack/react-query";
import { invokeJson } from "../../../lib/commands";
import { queryKeys } from "../../../lib/queryKeys";

export const clientsQuery = queryOptions({
  queryKey: queryKeys.clients(),
  queryFn: () => invokeJson("get_clients", {}, "client list"),
});

// The clients that are not deleted. `enabled` holds the read back until the database is unlocked.
export function useClients({ enabled = true }: { enabled?: boolean } = {}) {
  return useQuery({ ...clientsQuery, enabled });
}
