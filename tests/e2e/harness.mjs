// Starts the program's end-to-end build under WebKitWebDriver and drives its real windows.
//
// ORVANTA_E2E_BINARY      the program built for these tests (it accepts --automation)
// ORVANTA_E2E_SCREENSHOTS where the screenshots of the windows are written (created when missing)

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  appendFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { remote } from "webdriverio";

export const binary = process.env.ORVANTA_E2E_BINARY;
export const screenshotDir =
  process.env.ORVANTA_E2E_SCREENSHOTS ?? join(tmpdir(), "orvanta-e2e-screenshots");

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

async function waitForDriver(port, deadline) {
  while (Date.now() < deadline) {
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not start");
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One run of the program, driven through one WebDriver session: in a data folder of its own (removed when
// it stops), or in `dataHome` when given, so that a test can restart the program on the same data.
// The program's file dialogs never open: each takes the next answer queued with answerDialogs, and with
// none queued it is cancelled.
export async function startProgram({ dataHome: reused } = {}) {
  if (!binary) throw new Error("ORVANTA_E2E_BINARY is not set");
  const dataHome = reused ?? mkdtempSync(join(tmpdir(), "orvanta-e2e-"));
  const dialogAnswers = join(dataHome, "dialog-answers.txt");
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverErrors = "";
  driver.stderr.on("data", (chunk) => (driverErrors += chunk));
  try {
    await waitForDriver(port, Date.now() + 10_000);
  } catch (error) {
    driver.kill();
    throw new Error(`${error.message}: ${driverErrors}`);
  }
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
        args: ["--automation", `--dialog-answers=${dialogAnswers}`],
      },
    },
  });
  await browser.setTimeout({ script: 20_000 });
  const sessionAt = Date.now();

  return {
    browser,
    dataHome,
    launchedAt,
    sessionAt,
    log: () => readLog(dataHome),
    // Queues the answers of the next file dialogs, one per dialog in the order they open: an absolute
    // path, several paths joined by a tab (an open dialog that takes several files), or "cancel".
    answerDialogs(lines) {
      for (const line of lines)
        if (line.includes("\n")) throw new Error(`a dialog answer holds a line break: ${line}`);
      appendFileSync(dialogAnswers, lines.map((line) => `${line}\n`).join(""));
    },
    async stop() {
      try {
        await browser.deleteSession();
      } catch {
        // the program may already be gone
      }
      driver.kill();
      // The program must be gone before the next run opens the same database, and a copy that
      // outlived its session would keep the driver's error pipe, and with it this test file, open.
      await endProgram(dialogAnswers);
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
// SIGTERM, and after 5 s more with SIGKILL.
async function endProgram(dialogAnswers) {
  for (const [wait, signal] of [
    [10_000, "SIGTERM"],
    [5_000, "SIGKILL"],
  ]) {
    for (const until = Date.now() + wait; Date.now() < until;) {
      if (programProcesses(dialogAnswers).length === 0) return;
      await sleep(100);
    }
    for (const pid of programProcesses(dialogAnswers)) {
      try {
        process.kill(pid, signal);
      } catch {
        // ended meanwhile
      }
    }
  }
  await sleep(200);
}

function readLog(dataHome) {
  const folder = join(dataHome, "orvanta-report", "logs");
  let text = "";
  for (const name of readdirSync(folder).sort()) text += readFileSync(join(folder, name), "utf8");
  return text;
}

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

export async function saveScreenshot(browser, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const png = await browser.takeScreenshot();
  const path = join(screenshotDir, name);
  writeFileSync(path, Buffer.from(png, "base64"));
  return path;
}

// What the tests of the screens share: the page's text, waiting for it, command calls that must
// succeed, and the first run of an empty installation.

export const pageText = (browser) => browser.execute(() => document.body.innerText);

export async function waitFor(browser, check, what, ms = 30_000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`${what}; page: ${await pageText(browser)}`);
}

export const waitForText = (browser, text, ms) =>
  waitFor(browser, async () => (await pageText(browser)).includes(text), `not shown: ${text}`, ms);

export async function answer(browser, command, args) {
  const reply = await callFromPage(browser, command, args, 60_000);
  assert.ok("ok" in reply, `${command}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

// Sets a password on an empty installation and closes the onboarding wizard that greets its first
// unlock (the tests set up their own records).
export async function firstUnlock(browser) {
  await waitForText(browser, "Secure Your Data");
  await browser.$("#setup-password").setValue("correct horse 1");
  await browser.$("#setup-confirm").setValue("correct horse 1");
  await browser.$("#setup-confirm").addValue("\uE007");
  await waitForText(browser, "Save Your Backup Code");
  await browser.$("input[type=checkbox]").click();
  await browser.$("button=Continue").click();
  await waitForText(browser, "Welcome to OrvantaReport");
  await browser.$('button[aria-label="Skip onboarding"]').click();
  await browser.$('[aria-label="Onboarding"]').waitForExist({ reverse: true, timeout: 10_000 });
}

// The real Nessus exports of the shared test data, beside the repository unless
// ORVANTA_SHARED_TESTDATA names their folder.
export const testdata =
  process.env.ORVANTA_SHARED_TESTDATA ??
  join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "shared", "testdata");
export const rubyNessusExport = "djcas9--ruby-nessus--example_v2.nessus";
export const defectDojoNessusExport = "DefectDojo--django-DefectDojo--nessus_v_unknown.nessus";

// The paths of the named exports, and whether all of them are here: locally they may be missing (the
// tests that need them skip), in CI they must be there.
export function realNessusFiles(...names) {
  const files = names.map((name) => join(testdata, "nessus", name));
  const missing = files.filter((file) => !existsSync(file));
  if (missing.length > 0 && process.env.CI)
    throw new Error(`the Nessus test files are missing: ${missing.join(", ")}`);
  return { files, haveData: missing.length === 0 };
}
