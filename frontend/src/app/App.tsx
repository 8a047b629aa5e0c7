import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { invoke } from "../lib/invoke";
import { AppFrame } from "./AppFrame";

// Tells the back end that the page is up, so that it can hand over from the splash window. The
// answer is of no interest and a failure must not disturb the page.
function signalAppReady(): void {
  invoke("signal_app_ready").catch(() => undefined);
}

export function App() {
  const [queryClient] = useState(() => new QueryClient());
  useEffect(signalAppReady, []);
  return (
    <QueryClientProvider client={queryClient}>
      <AppFrame />
    </QueryClientProvider>
  );
}
