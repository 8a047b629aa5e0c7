import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EmailQueueItem } from "../../../lib/records";
import { findingDetail, queueItem } from "../../../testing/emailRecords";
import { damagedDatabase, installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { expectSettingsReadNamed } from "../../../testing/settingsRead";
import { EmailQueuePage } from "./EmailQueuePage";

const smtp = { smtpHost: "mail.example", smtpPort: "587", smtpFromName: "Firm" };

function backEnd(queue: EmailQueueItem[], overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_email_queue: () => JSON.stringify(queue),
    get_settings: () => JSON.stringify(smtp),
    get_finding: ({ findingId }) => JSON.stringify(findingDetail(String(findingId))),
    send_triage_email: () => null,
    save_finding_emailed: () => null,
    clear_sent_emails_by_ids: ({ findingIds }) => (findingIds as string[]).length,
    log_frontend_event: () => null,
    ...overrides,
  });
}

const commands = (bridge: ReturnType<typeof backEnd>, name: string) =>
  bridge.calls.filter((call) => call.command === name);

describe("EmailQueuePage", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it("sends all pending findings, reports the one without address and retries only it", async () => {
    const queue = [queueItem("f1"), queueItem("f2", { ticketSystemEmail: null }), queueItem("f3")];
    const bridge = backEnd(queue);
    render(withQueries(<EmailQueuePage />));
    expect(await screen.findByText("3 findings pending across all clients")).toBeVisible();
    await waitFor(() => expect(commands(bridge, "get_settings")).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Send All" }));

    expect(await screen.findByText("2 sent, 1 failed")).toBeVisible();
    expect(screen.getByText("No ticket system email configured for this client")).toBeVisible();
    expect(screen.queryByText(/Check your SMTP settings/)).toBeNull();
    expect(commands(bridge, "send_triage_email")).toHaveLength(2);
    // The queue is fetched again once after the run.
    expect(commands(bridge, "get_email_queue")).toHaveLength(2);

    fireEvent.click(screen.getByRole("button", { name: "Retry Failed (1)" }));
    expect(await screen.findByText("All 1 email failed")).toBeVisible();
    expect(commands(bridge, "send_triage_email")).toHaveLength(2);
  });

  it("shows an unconfigured relay as one failure and sends nothing", async () => {
    const bridge = backEnd([queueItem("f1")], { get_settings: () => "{}" });
    render(withQueries(<EmailQueuePage />));
    await screen.findByText("1 finding pending across all clients");
    await waitFor(() => expect(commands(bridge, "get_settings")).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Send All" }));
    expect(await screen.findByText("All 1 email failed")).toBeVisible();
    expect(
      screen.getByText("SMTP not configured. Go to Configuration → Integrations."),
    ).toBeVisible();
    expect(commands(bridge, "get_finding")).toEqual([]);
  });

  it("clears the selected sent rows in the order they were picked", async () => {
    const sent = ["s1", "s2", "s3"].map((id) =>
      queueItem(id, { triageStatus: "emailed", emailedAt: "2026-03-04T05:06:07.089Z" }),
    );
    const bridge = backEnd(sent);
    render(withQueries(<EmailQueuePage />));
    const rows = await screen.findAllByTestId("sent-row");
    for (const index of [2, 0, 1]) fireEvent.click(rows[index]);
    fireEvent.click(screen.getByRole("button", { name: "Clear Selected (3)" }));
    const dialog = screen.getByRole("dialog");
    expect(
      within(dialog).getByText(
        "Clear 3 selected items from the queue? This will reset their triage status. The emails already sent will not be affected.",
      ),
    ).toBeVisible();
    fireEvent.click(within(dialog).getByRole("button", { name: "Clear Selected" }));
    await waitFor(() =>
      expect(commands(bridge, "clear_sent_emails_by_ids")[0]?.args).toEqual({
        findingIds: ["s3", "s1", "s2"],
      }),
    );
    await waitFor(() => expect(screen.queryByText(/Clear Selected/)).toBeNull());
  });

  it.each([
    ["goes through", null],
    ["fails", "disk I/O error"],
  ])("reads the queue again after a clear of the selection that %s", async (_name, failure) => {
    const bridge = backEnd([queueItem("s1", { triageStatus: "emailed" })], {
      clear_sent_emails_by_ids: () => {
        if (failure) throw failure;
        return 1;
      },
    });
    render(withQueries(<EmailQueuePage />));
    fireEvent.click(await screen.findByTestId("sent-row"));
    fireEvent.click(screen.getByRole("button", { name: "Clear Selected (1)" }));
    fireEvent.click(
      within(screen.getByRole("dialog")).getByRole("button", { name: "Clear Selected" }),
    );
    await waitFor(() => expect(commands(bridge, "get_email_queue")).toHaveLength(2));
    if (failure) {
      expect(await screen.findByText(`Failed to clear selected items: ${failure}`)).toBeVisible();
      // The selection stays for another try.
      expect(screen.getByRole("button", { name: "Clear Selected (1)" })).toBeVisible();
    }
  });

  it("reads the settings as the email settings", () =>
    expectSettingsReadNamed(<EmailQueuePage />, "email settings"));

  it("shows both empty states for an empty queue", async () => {
    backEnd([]);
    render(withQueries(<EmailQueuePage />));
    expect(await screen.findByText("All caught up")).toBeVisible();
    expect(screen.getByText("Email queue is empty")).toBeVisible();
  });

  it.each([
    ["the first load", 0],
    ["the load after a run", 1],
  ])(
    "when %s fails, says why in the list's place, with no count, empty states or send buttons",
    async (_name, answered) => {
      let loads = 0;
      backEnd([], {
        get_email_queue: () => {
          if (loads++ < answered) return JSON.stringify([queueItem("f1")]);
          throw damagedDatabase;
        },
      });
      render(withQueries(<EmailQueuePage />));
      if (answered > 0) {
        await screen.findByText("1 finding pending across all clients");
        await waitFor(() => expect(screen.getByRole("button", { name: "Send All" })).toBeEnabled());
        fireEvent.click(screen.getByRole("button", { name: "Send All" }));
        expect(await screen.findByText("All 1 email sent successfully")).toBeVisible();
      }
      expect(await screen.findByRole("alert")).toHaveTextContent(
        `Failed to load email queue: ${damagedDatabase}`,
      );
      expect(screen.queryByText(/pending across all clients/)).toBeNull();
      expect(screen.queryByTestId("pending-row")).toBeNull();
      expect(screen.queryByText("All caught up")).toBeNull();
      expect(screen.queryByText("Email queue is empty")).toBeNull();
      expect(screen.queryByRole("button", { name: /^Send/ })).toBeNull();
    },
  );
});
