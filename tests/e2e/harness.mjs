// Starts the program's end-to-end build under WebKitWebDriver and drives its real windows.
//
// ORVANTA_E2E_BINARY      the program built for these tests (it accepts --automation)
// ORVANTA_E2E_SCREENSHOTS where the screenshots of the windows are written (created when missing;
//                         build/e2e-screenshots of this checkout when unset)
//
// Each test file's process runs in folders of its own (a home, the desktop's per-user folders and a
// temporary folder), entered as this module is loaded and removed when the process ends; the program,
// its driver and whatever a test makes in tmpdir() live there.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  appendFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { afterEach } from "node:test";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { isDeepStrictEqual } from "node:util";
import { remote } from "webdriverio";
import enterOwnFolders from "../support/ownFolders.mjs";

process.on("exit", enterOwnFolders());

export const binary = process.env.ORVANTA_E2E_BINARY;
export const screenshotDir =
  process.env.ORVANTA_E2E_SCREENSHOTS ??
  join(dirname(fileURLToPath(import.meta.url)), "..", "..", "build", "e2e-screenshots");

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whether the process `pid` itself listens on 127.0.0.1:`port` (its sockets' inodes among the
// listening ones of /proc/net/tcp), and not another program that took the port first.
function listensOn(pid, port) {
  const sockets = new Set();
  try {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      const socket = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (socket) sockets.add(socket[1]);
    }
  } catch {
    return false; // ended meanwhile
  }
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  return readFileSync("/proc/net/tcp", "utf8")
    .split("\n")
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .some((fields) => fields[1] === local && fields[3] === "0A" && sockets.has(fields[9]));
}

// Waits for our driver to answer on `port`. A driver that could not take the port (another program
// took it after freePort chose it) ends at once; what answers there meanwhile is that program, whose
// session could end under this test, so only an answer while our driver holds the port counts.
async function waitForDriver(driver, port, deadline) {
  while (Date.now() < deadline) {
    if (driver.exitCode !== null || driver.signalCode !== null)
      throw Object.assign(
        new Error(`WebKitWebDriver ended (${driver.exitCode ?? driver.signalCode})`),
        {
          ended: true,
        },
      );
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok && listensOn(driver.pid, port)) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not start");
}

// A WebDriver for a run of the program in `dataHome`, on a free port: when another program takes the
// port first, on another.
async function startDriver(dataHome) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let errors = "";
    driver.stderr.on("data", (chunk) => (errors += chunk));
    try {
      await waitForDriver(driver, port, Date.now() + 10_000);
      return { driver, port, errors: () => errors };
    } catch (error) {
      driver.kill();
      if (!error.ended || attempt === 5) throw new Error(`${error.message}: ${errors}`);
    }
  }
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// What `promise` settles to, or undefined once `ms` have passed first (a later failure of `promise`
// is then ignored). The timer does not outlive the wait.
export async function within(promise, ms) {
  let timer;
  promise.catch(() => undefined);
  try {
    return await Promise.race([
      promise,
      new Promise((resolve) => (timer = setTimeout(resolve, ms))),
    ]);
  } finally {
    clearTimeout(timer);
  }
}

// The runs of the program since the last test ended. A run's log lives in its data folder, which goes
// when the run stops, so when a test fails the logs of its runs (and what the driver wrote) are printed
// here: they say whether the window's web process ended, or what the back end was doing.
const runsOfThisTest = new Set();
const printedLogTail = 20_000;

afterEach((t) => {
  for (const run of runsOfThisTest) {
    if (!t.passed) {
      const log = run.log ?? readLog(run.dataHome);
      // A program that ended under its session (a crash, say) leaves the driver answering
      // "invalid session id"; whether it was still there tells that apart from the driver's fault.
      const state = run.log === undefined ? `${run.running() ? "still running" : "ended"}; ` : "";
      console.error(
        `The program's log for "${t.name}" (${run.dataHome}; ${state}its driver ${run.driverState()}), ` +
          `its last ${printedLogTail} characters:\n${log.slice(-printedLogTail)}\n` +
          `WebKitWebDriver wrote: ${run.driverErrors() || "nothing"}`,
      );
    }
    if (run.log !== undefined) runsOfThisTest.delete(run);
  }
});

// One run of the program, driven through one WebDriver session: in a data folder of its own (removed when
// it stops), or in `dataHome` when given, so that a test can restart the program on the same data.
// The program's file dialogs never open: each takes the next answer queued with answerDialogs, and with
// none queued it is cancelled. With `holdAppReady` the splash stays up, its watchdog not yet armed and
// the page's ready signal held, until the test calls `automation_release_app_ready` from main.
export async function startProgram({ dataHome: reused, holdAppReady = false } = {}) {
  if (!binary) throw new Error("ORVANTA_E2E_BINARY is not set");
  const dataHome = reused ?? mkdtempSync(join(tmpdir(), "orvanta-e2e-"));
  const dialogAnswers = join(dataHome, "dialog-answers.txt");
  const { driver, port, errors: driverErrors } = await startDriver(dataHome);
  const run = {
    dataHome,
    log: undefined,
    driverErrors,
    running: () => programProcesses(dialogAnswers).length > 0,
    driverState: () =>
      driver.exitCode === null && driver.signalCode === null
        ? "running"
        : `ended (${driver.exitCode ?? driver.signalCode})`,
  };
  runsOfThisTest.add(run);
  const launchedAt = Date.now();
  const browser = await remote({
    hostname: "127.0.0.1",
    port,
    path: "/",
    logLevel: "silent",
    connectionRetryCount: 0,
    capabilities: {
      "webkitgtk:browserOptions": {
        binary,
        args: [
          "--automation",
          `--dialog-answers=${dialogAnswers}`,
          ...(holdAppReady ? ["--hold-app-ready"] : []),
        ],
      },
    },
  }).catch(async (error) => {
    // A run without a session ends here: its log is printed with this test's failure, not a later one's.
    // Its driver, and a program it may have started, end too: either would hold this test file open.
    driver.kill();
    await endProgram(dialogAnswers);
    run.log = readLog(dataHome);
    if (!reused) rmSync(dataHome, { recursive: true, force: true });
    throw error;
  });
  await browser.setTimeout({ script: 20_000 });
  const sessionAt = Date.now();

  return {
    browser,
    dataHome,
    launchedAt,
    sessionAt,
    log: () => readLog(dataHome),
    // Waits for a log line holding `text` and answers the log: the log is written by a thread of its
    // own, so a line may land a moment after the call that caused it has answered.
    waitForLog: (text, ms) => waitForLog(dataHome, text, ms),
    // Waits until a dialog has taken every answer queued so far.
    waitForDialogsAnswered: (ms) =>
      waitFor(
        null,
        () => !existsSync(dialogAnswers) || readFileSync(dialogAnswers, "utf8") === "",
        () =>
          `a dialog to take the queued answers ${JSON.stringify(readFileSync(dialogAnswers, "utf8"))}`,
        ms,
      ),
    // Queues the answers of the next file dialogs, one per dialog in the order they open: an absolute
    // path, several paths joined by a tab (an open dialog that takes several files), or "cancel".
    answerDialogs(lines) {
      for (const line of lines)
        if (line.includes("\n")) throw new Error(`a dialog answer holds a line break: ${line}`);
      appendFileSync(dialogAnswers, lines.map((line) => `${line}\n`).join(""));
    },
    async stop() {
      // A session whose window closed under a command may never answer again; the driver is ended
      // in any case.
      await within(
        browser.deleteSession().catch(() => undefined), // the program may be gone
        15_000,
      );
      driver.kill();
      // The program must be gone before the next run opens the same database, and a copy that
      // outlived its session would keep the driver's error pipe, and with it this test file, open.
      await endProgram(dialogAnswers);
      run.log = readLog(dataHome);
      if (!reused) rmSync(dataHome, { recursive: true, force: true });
    },
  };
}

// The processes of the program started with this answers file (the file is the run's own).
function programProcesses(dialogAnswers) {
  const argument = `--dialog-answers=${dialogAnswers}`;
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0").includes(argument))
        pids.push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  return pids;
}

// Waits for the program to end after its session closed; one still there after 10 s is ended with
// SIGTERM, after 5 s more with SIGKILL, and then waited for up to 5 s more.
async function endProgram(dialogAnswers) {
  for (const [wait, signal] of [
    [10_000, "SIGTERM"],
    [5_000, "SIGKILL"],
    [5_000, undefined],
  ]) {
    for (const until = Date.now() + wait; Date.now() < until;) {
      if (programProcesses(dialogAnswers).length === 0) return;
      await sleep(100);
    }
    for (const pid of signal ? programProcesses(dialogAnswers) : []) {
      try {
        process.kill(pid, signal);
      } catch {
        // ended meanwhile
      }
    }
  }
  throw new Error(`the program outlived SIGKILL: ${programProcesses(dialogAnswers).join(", ")}`);
}

// The program's log in the data folder `dataHome` (its files in date order), empty before the first line.
export function readLog(dataHome) {
  const folder = join(dataHome, "orvanta-report", "logs");
  let text = "";
  if (!existsSync(folder)) return text;
  for (const name of readdirSync(folder).sort()) text += readFileSync(join(folder, name), "utf8");
  return text;
}

// Waits for a line holding `text` in the log of the data folder `dataHome`; answers the log.
export const waitForLog = (dataHome, text, ms) =>
  waitFor(
    null,
    () => {
      const log = readLog(dataHome);
      return log.includes(text) && log;
    },
    () => `the log line "${text}"; log ends: ${readLog(dataHome).slice(-2000)}`,
    ms,
  );

// The time of the first log line whose message contains `text`, in milliseconds since the epoch.
export function loggedAt(log, text) {
  const line = log.split("\n").find((entry) => entry.includes(text));
  if (!line) return undefined;
  return Date.parse(line.slice(0, line.indexOf(" ")));
}

// The window handles by the page they show: { main, splash } (a label is missing once its window is).
export async function windowsByPage(browser) {
  const found = {};
  const current = await browser.getWindowHandle().catch(() => undefined);
  for (const handle of await browser.getWindowHandles()) {
    await browser.switchToWindow(handle);
    const url = await browser.getUrl();
    if (url.endsWith("/splash.html")) found.splash = handle;
    else if (url.endsWith("/index.html")) found.main = handle;
  }
  if (current) await browser.switchToWindow(current).catch(() => undefined);
  return found;
}

// Calls the back end from the current window the way the page does: a request message posted to the
// window, answered by the shell's bridge. Answers { ok } or { err }, or { timedOut } when nothing
// answered within `waitMs`.
export async function callFromPage(browser, command, args = {}, waitMs = 5000) {
  return browser.executeAsync(
    (cmd, callArgs, wait, done) => {
      const id = 1_000_000 + Math.floor(Math.random() * 1_000_000);
      const timer = setTimeout(() => done({ timedOut: true }), wait);
      window.addEventListener("message", function listener(event) {
        if (event.source !== window || !event.data || event.data.orvantaReply !== id) return;
        window.removeEventListener("message", listener);
        clearTimeout(timer);
        done("err" in event.data ? { err: event.data.err } : { ok: event.data.ok });
      });
      window.postMessage({ orvantaRequest: id, cmd, args: callArgs }, "/");
    },
    command,
    args,
    waitMs,
  );
}

// Waits until the page has drawn what it had to draw: its fonts loaded, the page and its frames
// loaded with their images, no animation or transition running (endless ones, such as a spinner,
// aside), the tasks it had queued run (a state change a passive effect made is rendered in a task of
// its own) and two frames painted since.
export async function settled(browser, ms = 15_000) {
  const busy = await browser.executeAsync((limit, done) => {
    const deadline = Date.now() + limit;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const task = () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      });
    const documents = () => [
      document,
      ...[...document.querySelectorAll("iframe")].flatMap((f) =>
        f.contentDocument ? [f.contentDocument] : [],
      ),
    ];
    const stillBusy = () => {
      for (const doc of documents()) {
        if (doc.readyState !== "complete") return `${doc.URL} is still loading`;
        const image = [...doc.images].find((i) => !i.complete);
        if (image) return `the image ${image.alt || image.src.slice(0, 60)} is still loading`;
        const moving = doc
          .getAnimations()
          .find((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);
        if (moving) return `an animation of ${moving.effect?.target?.outerHTML.slice(0, 80)} runs`;
      }
      return null;
    };
    (async () => {
      await document.fonts.ready;
      for (;;) {
        await task();
        await task();
        await frame();
        await frame();
        const reason = stillBusy();
        if (!reason || Date.now() > deadline) return done(reason);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    })().catch((error) => done(String(error)));
  }, ms);
  if (busy) throw new Error(`the page did not settle within ${ms / 1000} s: ${busy}`);
}

// Saves a picture of the current window once the page has settled.
export async function saveScreenshot(browser, name) {
  await settled(browser);
  mkdirSync(screenshotDir, { recursive: true });
  const png = await browser.takeScreenshot();
  const path = join(screenshotDir, name);
  writeFileSync(path, Buffer.from(png, "base64"));
  return path;
}

// What the tests of the screens share: the page's text, waiting for it, command calls that must
// succeed, and the first run of an empty installation.

export const pageText = (browser) => browser.execute(() => document.body.innerText);

// Asks `check` every 100 ms until it answers something truthy, and answers that. Past the deadline
// it fails, naming `what` (a text, or a function that makes one then), the last error the check
// threw, if any, and the page's text when `browser` is given.
export async function waitFor(browser, check, what, ms = 60_000) {
  const deadline = Date.now() + ms;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
      lastError = undefined;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) break;
    await sleep(100);
  }
  let message = `timed out after ${ms / 1000} s waiting for ${typeof what === "function" ? what() : what}`;
  if (lastError) message += `; the check failed with: ${lastError.message ?? lastError}`;
  if (browser)
    message += `; page: ${await pageText(browser).catch((error) => `(unread: ${error.message})`)}`;
  throw new Error(message);
}

// Waits until `read` answers a value deeply equal to `expected`. Past the deadline it fails as
// assert.deepEqual does on the last value read, after `what`.
export async function waitForEqual(browser, read, expected, what, ms) {
  let last;
  try {
    await waitFor(
      browser,
      async () => isDeepStrictEqual((last = await read()), expected),
      what,
      ms,
    );
  } catch (timedOut) {
    try {
      assert.deepEqual(last, expected);
    } catch (unequal) {
      unequal.message = `${timedOut.message}\n${unequal.message}`;
      throw unequal;
    }
    throw timedOut;
  }
}

// Waits for `text` in the page's text. `ignoreCase` for captions that a style sets in capitals
// (innerText reports them so).
export function waitForText(browser, text, { timeout, ignoreCase = false } = {}) {
  const wanted = ignoreCase ? text.toLowerCase() : text;
  return waitFor(
    browser,
    async () => {
      const shown = await pageText(browser);
      return (ignoreCase ? shown.toLowerCase() : shown).includes(wanted);
    },
    `the text "${text}"`,
    timeout,
  );
}

// Watches the page from now on for `text` in its text, however briefly it is there: a mark that stays
// two seconds ("Saved ✓") can come and go between two looks of a busy machine. `seen(ms)` waits until
// the page has shown it since the call.
export async function watchForText(browser, text) {
  const key = await browser.execute((wanted) => {
    const watches = (window.__textWatches ??= []);
    const watch = { wanted, seen: false };
    const look = () => {
      if (!watch.seen && document.body.innerText.includes(wanted)) {
        watch.seen = true;
        watch.observer.disconnect();
      }
    };
    watch.observer = new MutationObserver(look);
    watch.observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    look();
    return watches.push(watch) - 1;
  }, text);
  return {
    seen: (ms) =>
      waitFor(
        browser,
        () => browser.execute((index) => window.__textWatches?.[index]?.seen, key),
        `the text "${text}", however briefly`,
        ms,
      ),
  };
}

export async function answer(browser, command, args) {
  const reply = await callFromPage(browser, command, args, 60_000);
  assert.ok("ok" in reply, `${command}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

export const firstPassword = "correct horse 1";

// Sets a password on an empty installation and closes the onboarding wizard that greets its first
// unlock (the tests set up their own records); answers the backup code it showed.
export async function firstUnlock(browser) {
  await waitForText(browser, "Secure Your Data");
  await browser.$("#setup-password").setValue(firstPassword);
  await browser.$("#setup-confirm").setValue(firstPassword);
  await browser.$("#setup-confirm").addValue("\uE007");
  await waitForText(browser, "Save Your Backup Code");
  const code = await browser.$('[data-testid="backup-code"]').getText();
  await browser.$("input[type=checkbox]").click();
  await browser.$("button=Continue").click();
  await waitForText(browser, "Welcome to OrvantaReport");
  await browser.$('button[aria-label="Skip onboarding"]').click();
  await browser.$('[aria-label="Onboarding"]').waitForExist({ reverse: true, timeout: 10_000 });
  return code;
}

// Whether this run is CI's (CI set to "true" or "1", as the C++ tests read it): there, what a test
// needs must be there, and a test that would skip for its lack fails instead.
export const runningInCi = () => ["true", "1"].includes((process.env.CI ?? "").toLowerCase());

// The real Nessus exports of the shared test data, beside the repository unless
// ORVANTA_SHARED_TESTDATA names their folder.
export const testdata = resolve(
  process.env.ORVANTA_SHARED_TESTDATA ??
    join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "shared", "testdata"),
);
export const rubyNessusExport = "djcas9--ruby-nessus--example_v2.nessus";
export const defectDojoNessusExport = "DefectDojo--django-DefectDojo--nessus_v_unknown.nessus";

// The paths of the named exports, and `skip`: false when all of them are here, else the reason for a
// test's `skip` option (the test script counts the skips by it, with the C++ tests' own of the same
// words). Locally they may be missing; in CI they must be there.
export function realNessusFiles(...names) {
  const folder = join(testdata, "nessus");
  const files = names.map((name) => join(folder, name));
  const missing = names.filter((name) => !existsSync(join(folder, name)));
  if (missing.length === 0) return { files, skip: false };
  const skip = existsSync(folder)
    ? `${folder} lacks ${missing.join(", ")}`
    : `${folder} is missing`;
  if (runningInCi())
    throw new Error(`in CI the tests of the real Nessus exports must run: ${skip}`);
  return { files, skip };
}
