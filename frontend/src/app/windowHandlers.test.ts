import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { installWindowErrorHandlers } from "./windowHandlers";

describe("window-wide error handlers", () => {
  it("log uncaught errors and unhandled rejections", async () => {
    const bridge = installFakeBridge({ log_frontend_event: () => null });
    const remove = installWindowErrorHandlers();
    try {
      window.dispatchEvent(
        new ErrorEvent("error", { error: new Error("bad click"), message: "x" }),
      );
      window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
      const rejection = new Event("unhandledrejection") as PromiseRejectionEvent;
      Object.defineProperty(rejection, "reason", { value: "plain text reason" });
      window.dispatchEvent(rejection);
      await Promise.resolve();
      expect(bridge.calls.map((c) => c.args.message)).toEqual([
        "Unhandled error: bad click",
        "Unhandled error: Script error.",
        "Unhandled promise rejection: plain text reason",
      ]);
    } finally {
      remove();
    }
  });
});
