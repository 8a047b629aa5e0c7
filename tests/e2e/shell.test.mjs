// The real program in its real windows: the splash hand-over, who may call the back end, the content
// security policy, navigation and the order of answers.

import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import {
  callFromPage,
  loggedAt,
  saveScreenshot,
  startProgram,
  waitFor,
  windowsByPage,
} from "./harness.mjs";

const hasGpuRenderNode = () =>
  existsSync("/dev/dri") && readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));

// The names of the threads of the web processes of the program run in `dataHome`.
function webProcessThreads(dataHome) {
  const names = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const [command] = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      const environment = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (
        !command.endsWith("/WebKitWebProcess") ||
        !environment.includes(`XDG_DATA_HOME=${dataHome}`)
      )
        continue;
      for (const thread of readdirSync(`/proc/${pid}/task`))
        names.push(readFileSync(`/proc/${pid}/task/${thread}/comm`, "utf8").trim());
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return names;
}

// Posts the calls from the page at once, each [id, command, args], and answers `command:answer` for
// each in the order their answers arrived.
function settledInOrder(browser, calls) {
  return browser.executeAsync((calls, done) => {
    const settled = [];
    const call = ([id, cmd, args]) =>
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
    Promise.all(calls.map(call)).then(() => done(settled));
  }, calls);
}

describe("the desktop shell", () => {
  let program;
  let browser;
  let windows;

  before(async () => {
    // The splash stays until the first test has looked at it and says go, however slowly the
    // session comes up.
    program = await startProgram({ holdAppReady: true });
    browser = program.browser;
  });
  after(async () => {
    await program?.stop();
  });

  it("starts with only the splash visible, and the splash may not call the back end", async () => {
    // The session starts on the main window; the other window is the splash.
    const main = await browser.getWindowHandle();
    // Known from here on, so that the later tests can run whatever becomes of the splash.
    windows = { main };
    const others = (await browser.getWindowHandles()).filter((handle) => handle !== main);
    assert.equal(others.length, 1, "the splash and main at start");
    windows.splash = others[0];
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
      const commands = ["signal_app_ready", "automation_release_app_ready", "plugin:app|version"];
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
        "Command automation_release_app_ready not allowed by ACL",
        "Command plugin:app|version not allowed by ACL",
      ],
    });
    // Neither refusal let the splash go: it is still there, main still hidden behind it.
    assert.deepEqual(await windowsByPage(browser), windows);

    // Main is hidden meanwhile: the next test finds its first paint no earlier than the hand-over.
    await browser.switchToWindow(windows.main);
    assert.equal(await browser.getUrl(), "orvanta://localhost/index.html");
    assert.equal(await browser.execute(() => document.visibilityState), "hidden");
  });

  it("shows main and closes the splash after the page's ready signal, not before 3 seconds", async () => {
    await browser.switchToWindow(windows.main);
    // The test's go: the page's ready signal, held until now, is taken.
    assert.deepEqual(await callFromPage(browser, "automation_release_app_ready"), { ok: null });
    // A hidden window's page paints nothing, so the page's first paint tells when main was shown,
    // however late the test looks (main's page loads about when the page signals that it is ready,
    // which under load can be when the splash already gives way).
    const shownAt = await waitFor(
      null,
      () =>
        browser.execute(() => {
          const [paint] = performance.getEntriesByName("first-contentful-paint");
          return paint && performance.timeOrigin + paint.startTime;
        }),
      "main's first paint",
    );

    const log = await program.waitForLog("'app-ready' signal received via IPC command");
    const startedAt = loggedAt(log, "OrvantaReport starting up");
    const readyAt = loggedAt(log, "'app-ready' signal received via IPC command");
    assert.ok(shownAt - startedAt >= 3000, `main shown ${shownAt - startedAt} ms after start-up`);
    assert.ok(shownAt >= readyAt, `main shown ${readyAt - shownAt} ms before the ready signal`);
    // Once the page's signal has been taken, the watchdog can no longer step in.
    assert.ok(
      !log.includes("Frontend did not signal ready"),
      "the watchdog did not have to step in",
    );

    await waitFor(
      null,
      async () => !(await windowsByPage(browser)).splash,
      "the splash to close",
      20_000,
    );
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

  // Without a GPU, GL is Mesa's software rasteriser, where WebKit's GPU painting threads have crashed
  // the web process and left the window blank: the pages are painted on the CPU instead.
  it(
    "paints the pages on the CPU on a machine without a GPU",
    { skip: hasGpuRenderNode() && "this machine has a GPU render node" },
    async () => {
      await browser.switchToWindow(windows.main);
      await program.waitForLog("No GPU render node: the pages are painted on the CPU");
      const threads = webProcessThreads(program.dataHome);
      assert.ok(threads.length > 0, "the web processes were found");
      assert.ok(threads.includes("SkiaCPUWorker"), `painting threads: ${threads}`);
      assert.ok(!threads.includes("SkiaGPUWorker"), `GPU painting threads: ${threads}`);
    },
  );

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
    await program.waitForLog("[FE] hello from the e2e test");
  });

  it("lets a task command's answer arrive after a later synchronous one", async () => {
    await browser.switchToWindow(windows.main);
    const order = await settledInOrder(browser, [
      [7_000_001, "automation_delayed_echo", { delayMs: 800, text: "task" }],
      [7_000_002, "log_frontend_event", { level: "info", message: "sync" }],
    ]);
    assert.deepEqual(order, ["log_frontend_event:null", 'automation_delayed_echo:"task"']);
  });

  // Every command runs on the command thread, in the page's order, and the window's own thread is free
  // meanwhile: a shell operation sent after a command that takes its time is answered first, the
  // command sent after it waits its turn.
  it("answers on the window's thread while a command runs, and keeps the commands' order", async () => {
    await browser.switchToWindow(windows.main);
    const order = await settledInOrder(browser, [
      [7_000_011, "automation_command_thread_echo", { delayMs: 3000, text: "first" }],
      [7_000_012, "automation_command_thread_echo", { delayMs: 0, text: "second" }],
      [7_000_013, "plugin:app|version", {}],
    ]);
    assert.deepEqual(order, [
      'plugin:app|version:"0.2.9"',
      'automation_command_thread_echo:"first"',
      'automation_command_thread_echo:"second"',
    ]);
  });

  // WebKit drops the script context it makes page values in after ten idle seconds. Each round's
  // first call outlives that; the program must live on and answer it and every call after it.
  it("answers a call that outlived the web view's idle time, and every call after it", async () => {
    await browser.switchToWindow(windows.main);
    for (const round of [1, 2, 3]) {
      const calls = [
        [
          "automation_delayed_echo",
          { delayMs: 11_000, text: `long ${round}` },
          { ok: `long ${round}` },
        ],
        ["plugin:app|version", {}, { ok: "0.2.9" }],
        [
          "automation_delayed_echo",
          { delayMs: 0, text: `short ${round}` },
          { ok: `short ${round}` },
        ],
        ["no_such_command", {}, { err: "Command no_such_command not found" }],
      ];
      for (const [command, args, expected] of calls)
        assert.deepEqual(
          await callFromPage(browser, command, args, 18_000),
          expected,
          `round ${round}: ${command}`,
        );
    }
    assert.doesNotMatch(program.log(), /The web process of a window ended/);
  });

  it("blocks an inline script through the content security policy, and keeps inline styles", async () => {
    await browser.switchToWindow(windows.main);
    // An inline script runs, if at all, as it is inserted; the violation is reported in an event
    // of its own, which is waited for (up to 10 s, then reported as missing).
    const outcome = await browser.executeAsync((done) => {
      const styled = document.createElement("div");
      let finished = false;
      const finish = (violated) => {
        if (finished) return;
        finished = true;
        const color = getComputedStyle(styled).color;
        styled.remove();
        done({ ran: window.__inlineScriptRan === true, violated, color });
      };
      const timer = setTimeout(() => finish(null), 10_000);
      document.addEventListener("securitypolicyviolation", (event) => {
        clearTimeout(timer);
        finish(event.violatedDirective);
      });
      const script = document.createElement("script");
      script.textContent = "window.__inlineScriptRan = true;";
      // Inline style attributes stay allowed on the page shell ('unsafe-inline' in style-src).
      styled.setAttribute("style", "color: rgb(1, 2, 3)");
      document.body.appendChild(styled);
      document.head.appendChild(script);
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
    // The shell logs the refusal when it decides; then the page must still be the same document.
    await program.waitForLog(
      'Refused a navigation away from the program uri="https://example.invalid/"',
    );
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
    await waitFor(
      browser,
      () =>
        browser.execute(() => {
          const inner = document.getElementById("e2e-frame").contentDocument;
          return inner?.readyState === "complete" && inner.body?.innerText === "inner";
        }),
      "the frame's document",
    );
    await browser.switchFrame(frame);
    // The frame posts to itself and to the page; an answer to either is noted on the page.
    await browser.execute(() => {
      const id = 7_100_001;
      window.parent.__frameAnswered = false;
      const listen = (target) =>
        target.addEventListener("message", (event) => {
          if (event.data?.orvantaReply === id) window.parent.__frameAnswered = true;
        });
      listen(window);
      listen(window.parent);
      window.postMessage({ orvantaRequest: id, cmd: "plugin:app|version", args: {} }, "/");
      window.parent.postMessage({ orvantaRequest: id, cmd: "plugin:app|version", args: {} }, "/");
    });
    await browser.switchFrame(null);
    // The top-level document still calls as before. Its call was posted after the frame's, and the
    // shell answers these in the order they came, so by now an answer to the frame would be in.
    assert.deepEqual(await callFromPage(browser, "plugin:app|version"), { ok: "0.2.9" });
    assert.equal(await browser.execute(() => window.__frameAnswered), false);
  });
});
