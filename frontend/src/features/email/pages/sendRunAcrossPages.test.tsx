import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EmailQueueItem } from "../../../lib/records";
import {
  navigationStore,
  resetNavigationStore,
  useNavigationStore,
} from "../../../stores/navigationStore";
import { findingDetail, queueItem } from "../../../testing/emailRecords";
import { installFakeBridge } from "../../../testing/fakeBridge";
import { testQueryClient, withQueries } from "../../../testing/scanRecords";
import { startSendRun, useSendRunStore } from "../api/sendRunStore";
import { SendRunNotice } from "../components/SendRunNotice";
import { EmailQueuePage } from "./EmailQueuePage";

const smtp = { smtpHost: "mail.example", smtpPort: "587", smtpFromName: "Firm" };

// The frame as far as the run is concerned: its notice, and the queue page or another page; in
// strict mode, as the program runs it.
function Screens() {
  const page = useNavigationStore((s) => s.currentPage.page);
  return (
    <StrictMode>
      <SendRunNotice />
      {page === "email-queue" ? <EmailQueuePage /> : <div>Dashboard page</div>}
    </StrictMode>
  );
}

// A relay that answers each e-mail only when the test lets it: `answer(error?)` settles the oldest
// one waiting, with a failure when an error text is given.
function backEnd(queue: EmailQueueItem[]) {
  const waiting: ((error?: string) => void)[] = [];
  let failAll = false;
  const bridge = installFakeBridge({
    get_email_queue: () => JSON.stringify(queue),
    get_settings: () => JSON.stringify(smtp),
    get_finding: ({ findingId }) => JSON.stringify(findingDetail(String(findingId))),
    send_triage_email: () => {
      if (failAll) throw "The mail server did not answer within 60 seconds";
      return new Promise((resolve, reject) =>
        waiting.push((error) => (error ? reject(error) : resolve(null))),
      );
    },
    save_finding_emailed: () => null,
    log_frontend_event: () => null,
  });
  const sends = () => bridge.calls.filter((call) => call.command === "send_triage_email");
  return {
    bridge,
    sends,
    failEverything: (fail: boolean) => (failAll = fail),
    answer: async (error?: string) => {
      await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
      act(() => waiting.shift()!(error));
    },
  };
}

const go = (page: "email-queue" | "dashboard") =>
  act(() => navigationStore.getState().navigateTo({ page }));

async function openQueue(count: number) {
  go("email-queue");
  await screen.findByText(`${count} findings pending across all clients`);
  await waitFor(() => expect(screen.getByRole("button", { name: "Send All" })).toBeEnabled());
}

// Each way into a run, from a queue of f1 and f2 on the page.
const ways: [string, (relay: ReturnType<typeof backEnd>) => Promise<void>][] = [
  [
    "Send All",
    async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send All" }));
    },
  ],
  [
    "Send Selected",
    async () => {
      for (const row of screen.getAllByTestId("pending-row")) fireEvent.click(row);
      fireEvent.click(screen.getByRole("button", { name: "Send Selected (2)" }));
    },
  ],
  [
    "Retry Failed",
    async (relay) => {
      relay.failEverything(true);
      fireEvent.click(screen.getByRole("button", { name: "Send All" }));
      await screen.findByText("All 2 emails failed");
      relay.failEverything(false);
      fireEvent.click(screen.getByRole("button", { name: "Retry Failed (2)" }));
    },
  ],
];

describe("the send run", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    resetNavigationStore();
    useSendRunStore.setState({ run: null, result: null, resultSeen: false });
  });
  afterEach(() => vi.restoreAllMocks());

  it.each(ways)(
    "started by %s goes on when the page is left, shows on return and runs alone",
    async (_way, begin) => {
      const relay = backEnd([queueItem("f1"), queueItem("f2")]);
      const client = testQueryClient();
      render(withQueries(<Screens />, client));
      await openQueue(2);
      await begin(relay);
      const before = relay.sends().length;
      expect(await screen.findByText("Sending email 1 of 2")).toBeVisible();

      go("dashboard");
      expect(screen.getByText("Dashboard page")).toBeVisible();
      expect(screen.getByText("Sending email 1 of 2")).toBeVisible();
      await relay.answer();
      expect(await screen.findByText("Sending email 2 of 2")).toBeVisible();

      go("email-queue");
      expect(await screen.findByText("Sending email 2 of 2")).toBeVisible();
      for (const button of screen.getAllByRole("button", { name: /^(Send All|Sending\.\.\.)$/ }))
        expect(button).toBeDisabled();
      // Whichever way a second run is asked for, none starts beside this one.
      await act(() => startSendRun("all", [{ item: queueItem("f1") }], smtp, client));
      await relay.answer();

      expect(await screen.findByText("All 2 emails sent successfully")).toBeVisible();
      expect(relay.sends().length - before).toBe(2);
      expect(
        relay.bridge.calls.filter((call) => call.command === "save_finding_emailed"),
      ).toHaveLength(2);
      // Seen on the page, the result goes with it.
      go("dashboard");
      expect(screen.queryByText(/Email run/)).toBeNull();
      await waitFor(() => expect(useSendRunStore.getState().result).toBeNull());
      go("email-queue");
      await screen.findByText("2 findings pending across all clients");
      expect(screen.queryByText("All 2 emails sent successfully")).toBeNull();
    },
  );

  it("ends elsewhere with a notice of its result, failures kept for the queue page", async () => {
    const relay = backEnd([queueItem("f1"), queueItem("f2")]);
    render(withQueries(<Screens />));
    await openQueue(2);
    fireEvent.click(screen.getByRole("button", { name: "Send All" }));
    go("dashboard");
    await relay.answer();
    await relay.answer("The mail server refused the message: 554 5.7.1 Spam");

    expect(
      await screen.findByText(
        "Email run: 1 sent, 1 failed. The failures are listed on the Email Queue.",
      ),
    ).toBeVisible();
    fireEvent.click(screen.getByRole("button", { name: "Open Email Queue" }));
    expect(await screen.findByText("1 sent, 1 failed")).toBeVisible();
    expect(screen.getByText("The mail server refused the message: 554 5.7.1 Spam")).toBeVisible();
    expect(screen.getByRole("button", { name: "Retry Failed (1)" })).toBeVisible();
    expect(screen.queryByText(/Email run/)).toBeNull();
  });

  it.each([
    ["on the queue page", "email-queue"],
    ["elsewhere", "dashboard"],
  ] as const)(
    "is cancelled %s: the e-mail in flight finishes and the rest stays queued",
    async (_where, page) => {
      const relay = backEnd([queueItem("f1"), queueItem("f2"), queueItem("f3")]);
      render(withQueries(<Screens />));
      await openQueue(3);
      fireEvent.click(screen.getByRole("button", { name: "Send All" }));
      await screen.findByText("Sending email 1 of 3");
      go(page);
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      expect(
        await screen.findByText("Cancelling: email 1 of 3 finishes, no other is sent"),
      ).toBeVisible();
      await relay.answer();

      go("email-queue");
      expect(await screen.findByText("All 1 email sent successfully")).toBeVisible();
      expect(screen.getByText("Cancelled: 2 emails not sent, still in the queue")).toBeVisible();
      expect(relay.sends().map((call) => call.args.subject)).toHaveLength(1);
      expect(
        relay.bridge.calls
          .filter((call) => call.command === "save_finding_emailed")
          .map((call) => call.args.findingId),
      ).toEqual(["f1"]);
    },
  );
});
