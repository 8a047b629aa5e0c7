// What a user notices of the desktop around the page: the windows' first frames, the reload keys, and
// a second start of the program on the same data folder.

import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import {
  binary,
  callFromPage,
  loggedAt,
  readLog,
  screenshotDir,
  sleep,
  startProgram,
  waitFor,
} from "./harness.mjs";

// A light grey such as GTK's and WebKit's own default backgrounds: bright, and about as much of each
// channel. The pages are dark; their light text is a small share of any frame (the splash's title at
// full brightness alone is about 0.23 % of the screen), while a default background of even the smallest
// window covers well over a tenth of it.
const lightGreyLimit = 0.01;

function lightGreyShare(rgb) {
  let grey = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
    if (Math.min(r, g, b) >= 200 && Math.max(r, g, b) - Math.min(r, g, b) <= 12) grey++;
  }
  return grey / (rgb.length / 3);
}

// The screen itself (WebDriver's screenshots show only what the page drew, never the window around it).
function captureScreen() {
  return execFileSync("import", ["-window", "root", "-depth", "8", "rgb:-"], {
    maxBuffer: 64 << 20,
  });
}

// When main takes the splash's place, from the program's log: once the page has signalled that it is
// ready, but not before the splash has been up 3 s (shell.test.mjs checks both); undefined before the
// page has signalled.
function handOverAt(dataHome) {
  const log = readLog(dataHome);
  const startedAt = loggedAt(log, "OrvantaReport starting up");
  const readyAt = loggedAt(log, "'app-ready' signal received via IPC command");
  return startedAt && readyAt ? Math.max(readyAt, startedAt + 3000) : undefined;
}

// Ends a program started without WebDriver: SIGTERM, and SIGKILL if it is still there after 10 s.
async function stopSpawned(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = once(child, "exit");
  child.kill("SIGTERM");
  const late = setTimeout(() => child.kill("SIGKILL"), 10_000);
  await ended;
  clearTimeout(late);
}

test("the windows are dark from their first frame", { timeout: 60_000 }, async () => {
  const [width, height] = execFileSync("import", ["-window", "root", "-format", "%w %h", "info:-"])
    .toString()
    .split(" ")
    .map(Number);
  const dataHome = mkdtempSync(join(tmpdir(), "orvanta-e2e-frames-"));
  const program = spawn(binary, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: "ignore",
  });
  try {
    // From the first frame until main has been up for a while.
    const frames = [];
    const deadline = Date.now() + 40_000;
    for (;;) {
      frames.push({ at: Date.now(), rgb: captureScreen() });
      const handOver = handOverAt(dataHome);
      if (handOver && Date.now() > handOver + 1_500) break;
      if (Date.now() > deadline)
        throw new Error(`the page did not signal that it is ready: ${readLog(dataHome)}`);
      await sleep(20);
    }
    const shares = frames.map((frame) => lightGreyShare(frame.rgb));
    const shown = frames.filter((frame) => frame.rgb.some((byte) => byte !== 0));
    assert.ok(shown.length > 0, "a window appeared on the screen");
    // The first frame that shows anything and the worst one, to look at.
    mkdirSync(screenshotDir, { recursive: true });
    const worst = shares.indexOf(Math.max(...shares));
    for (const [name, frame] of [
      ["first-frame.png", shown[0]],
      ["worst-frame.png", frames[worst]],
    ]) {
      spawnSync(
        "convert",
        ["-size", `${width}x${height}`, "-depth", "8", "rgb:-", join(screenshotDir, name)],
        {
          input: frame.rgb,
        },
      );
    }
    assert.ok(
      shares.every((share) => share < lightGreyLimit),
      `light grey on the screen in ${shares.filter((share) => share >= lightGreyLimit).length} of ` +
        `${frames.length} frames (at most ${(100 * Math.max(...shares)).toFixed(2)} %)`,
    );
  } finally {
    await stopSpawned(program);
    rmSync(dataHome, { recursive: true, force: true });
  }
});

test("reload keys do nothing, and a second start hands over to the first and ends", async () => {
  const program = await startProgram();
  try {
    const { browser, dataHome } = program;
    // F2 does nothing in the page and is not a reload key: once the page has seen an F2 pressed after
    // a reload key, the window has dealt with that key, and a reload would have begun. Reading the
    // address waits for a navigation under way; a new document would lack the mark.
    await browser.execute(() => {
      window.__notReloaded = true;
      window.__probes = 0;
      document.addEventListener("keydown", (event) => event.key === "F2" && window.__probes++);
    });
    for (const [index, keys] of [["F5"], ["Control", "r"], ["Control", "Shift", "R"]].entries()) {
      await browser.keys(keys);
      await browser.keys("F2");
      await waitFor(
        browser,
        () =>
          browser.execute(
            (count) => window.__probes === count || window.__notReloaded !== true,
            index + 1,
          ),
        `the page to see the F2 pressed after ${keys.join("+")}`,
      );
      await browser.getUrl();
      assert.equal(
        await browser.execute(() => window.__notReloaded === true),
        true,
        keys.join("+"),
      );
    }

    const second = spawnSync(binary, [], {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
      timeout: 15_000,
      encoding: "utf8",
    });
    assert.equal(second.status, 0, second.stderr);
    assert.match(
      second.stderr,
      /\[STARTUP\] OrvantaReport is already running on this data folder; its window was brought forward/,
    );
    // The first copy runs on, with its page as it was.
    assert.deepEqual(await callFromPage(browser, "plugin:app|version"), { ok: "0.2.9" });
    assert.equal(await browser.execute(() => window.__notReloaded === true), true);
    await program.waitForLog("A second start on this data folder brought the window forward");
  } finally {
    await program.stop();
  }
});
