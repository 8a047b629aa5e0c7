import { describe, expect, it, vi } from "vitest";
import { bridgeTransport, invoke, type BridgeRequest } from "./invoke";

// Stands in for the shell's bridge: collects the request messages this window posts (only to its
// own origin), and answers them the way the bridge does, as a message whose source is the window.
function captureRequests(): BridgeRequest[] {
  const requests: BridgeRequest[] = [];
  vi.spyOn(window, "postMessage").mockImplementation((message: unknown, target?: unknown) => {
    expect(target).toBe("/");
    requests.push(message as BridgeRequest);
  });
  return requests;
}

function answer(data: unknown, source: Window | null = window): void {
  window.dispatchEvent(new MessageEvent("message", { data, source }));
}

describe("invoke over the shell bridge", () => {
  it("posts the command with its arguments and settles each call by its own id", async () => {
    const requests = captureRequests();
    const first = bridgeTransport("get_settings", {});
    const second = bridgeTransport("set_setting", { key: "firmName", value: "Acme" });
    const third = bridgeTransport("write_csv_export", { path: "/x.csv", contents: "" });
    const [a, b, c] = requests;
    expect(a).toMatchObject({ cmd: "get_settings", args: {} });
    expect(b).toMatchObject({ cmd: "set_setting", args: { key: "firmName", value: "Acme" } });
    expect(new Set([a.orvantaRequest, b.orvantaRequest, c.orvantaRequest]).size).toBe(3);

    // Answers arrive in any order; a later answer may settle an earlier call.
    answer({
      orvantaReply: c.orvantaRequest,
      err: "Only .csv files may be written by this command",
    });
    answer({ orvantaReply: b.orvantaRequest, ok: null });
    answer({ orvantaReply: a.orvantaRequest, ok: '{"firmName":"Acme"}' });
    await expect(first).resolves.toBe('{"firmName":"Acme"}');
    await expect(second).resolves.toBeNull();
    await expect(third).rejects.toBe("Only .csv files may be written by this command");
  });

  it("ignores answers that are not for a waiting call or that come from another window", async () => {
    const requests = captureRequests();
    const call = bridgeTransport("get_debug_mode", {});
    const id = requests[0].orvantaRequest;

    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    answer({ orvantaReply: id, ok: "forged" }, frame.contentWindow);
    answer({ orvantaReply: id + 1000, ok: "unrelated" });
    answer({ orvantaReply: "not a number", ok: "malformed" });
    answer({ orvantaReply: id, ok: true });
    answer({ orvantaReply: id, ok: false });
    await expect(call).resolves.toBe(true);
    frame.remove();
  });

  it("sends an empty object when a command takes no arguments", async () => {
    const requests = captureRequests();
    void invoke("signal_app_ready");
    expect(requests[0]).toMatchObject({ cmd: "signal_app_ready", args: {} });
  });
});
