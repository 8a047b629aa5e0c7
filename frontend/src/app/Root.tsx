import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createQueryClient } from "../lib/queryClient";
import { ErrorBoundary } from "./ErrorBoundary";
import { MainApp } from "./MainApp";
import { installWindowErrorHandlers } from "./windowHandlers";

export function AppRoot({ queryClient }: { queryClient: QueryClient }) {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <MainApp />
      </QueryClientProvider>
    </ErrorBoundary>
  );
}

// Runs once when the page's script loads.
export function mountApp(element: HTMLElement): void {
  const queryClient = createQueryClient();
  installWindowErrorHandlers();
  createRoot(element).render(
    <StrictMode>
      <AppRoot queryClient={queryClient} />
    </StrictMode>,
  );
}
