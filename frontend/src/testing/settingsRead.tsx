import { render, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { expect } from "vitest";
import { installFakeBridge } from "./fakeBridge";
import { testQueryClient, withQueries } from "./scanRecords";

// Shows `screen` with a settings answer that is not JSON and waits for the read to fail under the
// name `what`.
export async function expectSettingsReadNamed(screen: ReactElement, what: string): Promise<void> {
  installFakeBridge({ get_settings: () => "<html>", get_email_queue: () => "[]" });
  const client = testQueryClient();
  render(withQueries(screen, client));
  await waitFor(() =>
    expect(client.getQueryState(["settings"])?.error?.message).toBe(
      `Failed to load ${what}. The app received an unexpected response. Please restart and try again.`,
    ),
  );
}
