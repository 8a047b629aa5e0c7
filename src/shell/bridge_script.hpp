#pragma once

// The bridge between a page and the shell. It runs in a script world of its own, injected into the
// top-level document only: the page's scripts (and any frame) cannot reach the message handler, they
// can only post a request message to their own window, and only the top-level window's own messages
// are forwarded. Answers go back the same way, under the request's id, and so do the progress
// messages of an update download, which the shell hands to `bridge_update_progress_function` as
// (rid, event) while the call is open.

namespace orvanta {

inline constexpr char const* bridge_world_name = "orvanta-bridge";
inline constexpr char const* bridge_handler_name = "orvanta";
// Defined by the bridge script in its own world only; the page cannot see or replace it.
inline constexpr char const* bridge_update_progress_function = "orvantaUpdateProgress";

inline constexpr char const* bridge_script = R"js((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.orvanta;
  if (!handler) return;
  const answer = (id, reply) => {
    const message = Object.assign({ orvantaReply: id }, reply);
    window.postMessage(message, "/");
  };
  Object.defineProperty(globalThis, "orvantaUpdateProgress", {
    value: (rid, event) => window.postMessage({ orvantaUpdateProgress: rid, event }, "/"),
  });
  window.addEventListener("message", (event) => {
    if (event.source !== window) return;
    const request = event.data;
    if (request === null || typeof request !== "object" || typeof request.orvantaRequest !== "number") return;
    const id = request.orvantaRequest;
    let call;
    try {
      call = JSON.stringify({ cmd: String(request.cmd), args: request.args === undefined ? {} : request.args });
    } catch (error) {
      answer(id, { err: "The call's arguments cannot be sent: " + String(error) });
      return;
    }
    // The shell's answer comes as the text the call's promise is rejected with: {"ok": …} or {"err": …}.
    // Any other rejection is WebKit's own, and its text is the error.
    const settle = (text) => {
      let reply;
      try {
        reply = JSON.parse(text);
      } catch (error) {
        return null;
      }
      return reply !== null && typeof reply === "object" && ("ok" in reply || "err" in reply) ? reply : null;
    };
    handler.postMessage(call).then(
      (text) => answer(id, settle(text) || { err: "The shell sent an answer that is not JSON" }),
      (error) => {
        const text = String(error && error.message !== undefined ? error.message : error);
        answer(id, settle(text) || { err: text });
      });
  });
})();)js";

} // namespace orvanta
