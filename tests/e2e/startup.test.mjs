// The start-up screens in the real window, across restarts on one data folder: first-run password and
// backup code, a wrong and then the right password, and the backup code typed in lower case.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { saveScreenshot, startProgram, waitForText } from "./harness.mjs";

async function withProgram(dataHome, steps) {
  const run = await startProgram({ dataHome });
  try {
    await steps(run.browser);
  } finally {
    await run.stop();
  }
}

test(
  "first run, wrong and right password, lower-case backup code",
  { timeout: 300_000 },
  async () => {
    const dataHome = mkdtempSync(join(tmpdir(), "orvanta-e2e-startup-"));
    let code;
    try {
      await withProgram(dataHome, async (b) => {
        await waitForText(b, "Secure Your Data");
        await b.$("#setup-password").setValue("correct horse 1");
        await b.$("#setup-confirm").setValue("correct horse 1");
        await b.$("#setup-confirm").addValue("\uE007");
        await waitForText(b, "Save Your Backup Code");
        code = await b.$('[data-testid="backup-code"]').getText();
        assert.match(code, /^ORVA(-[A-Z0-9]{4}){5}$/);
        await b.$("input[type=checkbox]").click();
        await b.$("button=Continue").click();
        await waitForText(b, "Welcome to Orvanta Report");
      });

      await withProgram(dataHome, async (b) => {
        await waitForText(b, "Welcome Back");
        await b.$("#unlock-password").setValue("wrong one");
        await b.$("button=Unlock").click();
        await waitForText(b, "Incorrect password. Please try again.");
        await saveScreenshot(b, "unlock-wrong-password.png");
        // A WebDriver clear does not reach React's state; delete the entry the way a user does.
        await b.$("#unlock-password").addValue("\uE003".repeat(12) + "correct horse 1");
        await b.$("button=Unlock").click();
        await waitForText(b, "Welcome to Orvanta Report");
      });

      await withProgram(dataHome, async (b) => {
        await waitForText(b, "Welcome Back");
        await b.$("button=Forgot password? Use backup code").click();
        await b.$("#unlock-backup-code").setValue(code.toLowerCase());
        assert.equal(await b.$("#unlock-backup-code").getValue(), code);
        await b.$("button=Unlock with Backup Code").click();
        await waitForText(b, "Welcome to Orvanta Report");
        await saveScreenshot(b, "frame.png");
      });
    } finally {
      rmSync(dataHome, { recursive: true, force: true });
    }
  },
);
