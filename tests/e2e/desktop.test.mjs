// What a user notices of the desktop around the page: the windows' first frames, the reload keys, and
// a second start of the program on the same data folder.

import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { binary, callFromPage, screenshotDir, sleep, startProgram } from "./harness.mjs";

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
    const frames = [];
    for (const until = Date.now() + 4_000; Date.now() < until;) {
      frames.push({ at: Date.now(), rgb: captureScreen() });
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
    program.kill("SIGTERM");
    await sleep(500);
    rmSync(dataHome, { recursive: true, force: true });
  }
});

test("reload keys do nothing, and a second start hands over to the first and ends", async () => {
  const program = await startProgram();
  try {
    const { browser, dataHome } = program;
    await browser.execute(() => (window.__notReloaded = true));
    for (const keys of [["F5"], ["Control", "r"], ["Control", "Shift", "R"]]) {
      await browser.keys(keys);
      await sleep(700);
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
    assert.match(program.log(), /A second start on this data folder brought the window forward/);
  } finally {
    await program.stop();
  }
});
