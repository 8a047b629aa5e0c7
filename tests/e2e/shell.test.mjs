// The real program in its real windows: the splash hand-over, who may call the back end, the content
// security policy, navigation and the order of answers.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  callFromPage,
  loggedAt,
  saveScreenshot,
  sleep,
  startProgram,
  windowsByPage,
} from "./harness.mjs";

describe("the desktop shell", () => {
  let program;
  let browser;
  let windows;

  before(async () => {
    program = await startProgram();
    browser = program.browser;
  });
  after(async () => {
    await program?.stop();
  });

  // The splash stays up only 3 seconds: what needs it runs first, in as few round trips as possible.
  it("starts with only the splash visible, and the splash may not call the back end", async () => {
    // The session starts on the main window; the other window is the splash.
    const main = await browser.getWindowHandle();
    const others = (await browser.getWindowHandles()).filter((handle) => handle !== main);
    assert.equal(others.length, 1, "two windows at start");
    windows = { main, splash: others[0] };

    await browser.switchToWindow(windows.splash);
    const splash = await browser.executeAsync((done) => {
      const seen = {
        url: location.href,
        visibility: document.visibilityState,
        // The splash's one style element applies only through the nonce the shell gave it.
        background: getComputedStyle(document.body).backgroundColor,
        version: document.querySelector(".version")?.textContent,
        answers: [],
      };
      const commands = ["signal_app_ready", "plugin:app|version"];
      commands.forEach((cmd, index) => {
        const id = 7_200_000 + index;
        window.addEventListener("message", function listener(event) {
          if (event.source !== window || event.data?.orvantaReply !== id) return;
          window.removeEventListener("message", listener);
          seen.answers[index] = event.data.err ?? event.data.ok;
          if (seen.answers.filter((answer) => answer !== undefined).length === commands.length)
            done(seen);
        });
        window.postMessage({ orvantaRequest: id, cmd, args: {} }, "/");
      });
    });
    await saveScreenshot(browser, "splash.png");
    assert.deepEqual(splash, {
      url: "orvanta://localhost/splash.html",
      visibility: "visible",
      background: "rgb(10, 22, 40)",
      version: "",
      answers: [
        "Command signal_app_ready not allowed by ACL",
        "Command plugin:app|version not allowed by ACL",
      ],
    });

    await browser.switchToWindow(windows.main);
    const mainAtStart = await browser.execute(() => {
      const visibility = document.visibilityState;
      // -1: already visible when the test looked, which is too early.
      window.__shownAt = visibility === "visible" ? -1 : undefined;
      document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "visible" && window.__shownAt === undefined)
          window.__shownAt = Date.now();
      });
      return { url: location.href, visibility };
    });
    assert.deepEqual(mainAtStart, { url: "orvanta://localhost/index.html", visibility: "hidden" });
  });

  it("shows main and closes the splash after the page's ready signal, not before 3 seconds", async () => {
    await browser.switchToWindow(windows.main);
    let shownAt = 0;
    for (
      const deadline = Date.now() + 20_000;
      Date.now() < deadline && shownAt === 0;
      await sleep(100)
    ) {
      shownAt = await browser.execute(() => window.__shownAt ?? 0);
    }
    assert.ok(shownAt > 0, "main became visible while the test watched");

    const log = program.log();
    const startedAt = loggedAt(log, "OrvantaReport starting up");
    const readyAt = loggedAt(log, "'app-ready' signal received via IPC command");
    assert.ok(readyAt, "the page signalled that it is ready");
    assert.ok(shownAt - startedAt >= 3000, `main shown ${shownAt - startedAt} ms after start-up`);
    assert.ok(
      !log.includes("Frontend did not signal ready"),
      "the watchdog did not have to step in",
    );

    for (const deadline = Date.now() + 5_000; Date.now() < deadline; await sleep(100)) {
      if (!(await windowsByPage(browser)).splash) break;
    }
    assert.deepEqual(Object.keys(await windowsByPage(browser)), ["main"]);
    await browser.switchToWindow(windows.main);
    assert.equal(await browser.getTitle(), "OrvantaReport");
    // The picture once the page has drawn a frame with its images decoded.
    const images = await browser.executeAsync((done) =>
      Promise.all(
        [...document.images].map((image) => image.decode().then(() => image.naturalWidth)),
      )
        .then((widths) => requestAnimationFrame(() => requestAnimationFrame(() => done(widths))))
        .catch((error) => done(String(error))),
    );
    assert.ok(Array.isArray(images) && images.every((width) => width > 0), `images: ${images}`);
    await saveScreenshot(browser, "main.png");
  });

  it("answers the page's shell operations as granted and refuses the rest", async () => {
    await browser.switchToWindow(windows.main);
    const cases = [
      ["plugin:app|version", {}, { ok: "0.2.9" }],
      [
        "plugin:window|set_title",
        { value: "Other" },
        { err: "Command plugin:window|set_title not allowed by ACL" },
      ],
      [
        "plugin:process|exit",
        { code: 0 },
        { err: "Command plugin:process|exit not allowed by ACL" },
      ],
      [
        "plugin:opener|open_url",
        { url: "file:///etc/passwd" },
        { err: "Not allowed to open url file:///etc/passwd" },
      ],
      ["plugin:resources|close", { rid: 4242 }, { err: "The update handle 4242 is not open." }],
      ["no_such_command", {}, { err: "Command no_such_command not found" }],
      ["log_frontend_event", { level: "info", message: "hello from the e2e test" }, { ok: null }],
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await callFromPage(browser, command, args), expected, command);
    }
    assert.equal(await browser.getTitle(), "OrvantaReport");
    assert.match(program.log(), /\[FE\] hello from the e2e test/);
  });

  it("lets a task command's answer arrive after a later synchronous one", async () => {
    await browser.switchToWindow(windows.main);
    const order = await browser.executeAsync((done) => {
      const settled = [];
      const call = (id, cmd, args) =>
        new Promise((resolve) => {
          window.addEventListener("message", function listener(event) {
            if (event.source !== window || event.data?.orvantaReply !== id) return;
            window.removeEventListener("message", listener);
            settled.push(
              `${cmd}:${JSON.stringify("ok" in event.data ? event.data.ok : event.data.err)}`,
            );
            resolve();
          });
          window.postMessage({ orvantaRequest: id, cmd, args }, "/");
        });
      Promise.all([
        call(7_000_001, "automation_delayed_echo", { delayMs: 800, text: "task" }),
        call(7_000_002, "log_frontend_event", { level: "info", message: "sync" }),
      ]).then(() => done(settled));
    });
    assert.deepEqual(order, ["log_frontend_event:null", 'automation_delayed_echo:"task"']);
  });

  it("blocks an inline script through the content security policy, and keeps inline styles", async () => {
    await browser.switchToWindow(windows.main);
    const outcome = await browser.executeAsync((done) => {
      let violated = null;
      document.addEventListener(
        "securitypolicyviolation",
        (event) => (violated = event.violatedDirective),
      );
      const script = document.createElement("script");
      script.textContent = "window.__inlineScriptRan = true;";
      document.head.appendChild(script);
      // Inline style attributes stay allowed on the page shell ('unsafe-inline' in style-src).
      const styled = document.createElement("div");
      styled.setAttribute("style", "color: rgb(1, 2, 3)");
      document.body.appendChild(styled);
      setTimeout(() => {
        const color = getComputedStyle(styled).color;
        styled.remove();
        done({ ran: window.__inlineScriptRan === true, violated, color });
      }, 300);
    });
    assert.equal(outcome.ran, false);
    assert.match(outcome.violated ?? "", /^script-src/);
    assert.equal(outcome.color, "rgb(1, 2, 3)");
  });

  it("refuses navigation to another origin and new windows", async () => {
    await browser.switchToWindow(windows.main);
    await browser.execute(() => {
      window.__stillHere = true;
      window.location.href = "https://example.invalid/";
    });
    await sleep(500);
    const state = await browser.execute(() => ({
      url: window.location.href,
      stillHere: window.__stillHere === true,
      opened: window.open("https://example.invalid/") === null,
    }));
    assert.deepEqual(state, {
      url: "orvanta://localhost/index.html",
      stillHere: true,
      opened: true,
    });
    assert.deepEqual(Object.keys(await windowsByPage(browser)), ["main"]);
    assert.match(
      program.log(),
      /Refused a navigation away from the program uri="https:\/\/example\.invalid\/"/,
    );
  });

  it("does not forward calls posted from a frame inside the page", async () => {
    await browser.switchToWindow(windows.main);
    await browser.execute(() => {
      const frame = document.createElement("iframe");
      frame.id = "e2e-frame";
      frame.srcdoc = "<p>inner</p>";
      document.body.appendChild(frame);
    });
    const frame = await browser.$("#e2e-frame");
    await frame.waitForExist();
    await sleep(200);
    await browser.switchFrame(frame);
    const fromFrame = await browser.executeAsync((done) => {
      const id = 7_100_001;
      let answered = false;
      const listen = (target) =>
        target.addEventListener("message", (event) => {
          if (event.data?.orvantaReply === id) answered = true;
        });
      listen(window);
      listen(window.parent);
      window.postMessage({ orvantaRequest: id, cmd: "plugin:app|version", args: {} }, "/");
      window.parent.postMessage({ orvantaRequest: id, cmd: "plugin:app|version", args: {} }, "/");
      setTimeout(() => done(answered), 800);
    });
    await browser.switchFrame(null);
    assert.equal(fromFrame, false);
    // The top-level document still calls as before.
    assert.deepEqual(await callFromPage(browser, "plugin:app|version"), { ok: "0.2.9" });
  });
});
