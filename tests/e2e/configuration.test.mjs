// The Configuration page in the real window: the change of the master password across a restart,
// debug mode writing the page's debug lines into the log, the log archive saved through the
// scripted save dialog, the Updates card of a build without an update server, and the SMTP
// connection test against a real local relay (with and without STARTTLS), which the program
// reaches trusting the relay's throw-away CA through the system store.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  answer,
  firstPassword,
  firstUnlock,
  pageText,
  readLog,
  saveScreenshot,
  settled,
  startProgram,
  waitForText,
} from "./harness.mjs";
import {
  makeRelayCertificates,
  relaySkipReason,
  startRelay,
  startTrustedProgram,
} from "./relaySupport.mjs";

const newPassword = "Battery staple 22!";

// A React input follows only real key presses: the old text is deleted the way a user does.
async function retype(element, text) {
  const old = (await element.getValue()).length;
  await element.addValue("\uE003".repeat(old + 2) + text);
}

const navEntry = (b, label) => b.$("nav").$(`button*=${label}`);

async function openConfiguration(b) {
  await navEntry(b, "Configuration").click();
  await waitForText(b, "Application settings for OrvantaReport.");
}

async function unlock(b, password) {
  await waitForText(b, "Welcome Back");
  await b.$("#unlock-password").setValue(password);
  await b.$("button=Unlock").click();
}

describe("the configuration page", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "orvanta-e2e-config-"));
  let code;
  after(() => rmSync(dataHome, { recursive: true, force: true }));

  it("logs the page's debug lines, saves the log archive and says the build has no update server", async () => {
    const run = await startProgram({ dataHome });
    const b = run.browser;
    try {
      code = await firstUnlock(b);
      await openConfiguration(b);
      await waitForText(b, "This build has no update server configured");
      assert.ok(!(await b.$("button=Check for Updates").isExisting()));
      await saveScreenshot(b, "configuration-page.png");

      // Debug lines of the page are written only while debug mode is on.
      const toggle = b.$('button[role="switch"][aria-label="Debug Mode"]');
      await toggle.waitForExist({ timeout: 10_000 });
      assert.equal(await toggle.getAttribute("aria-checked"), "false");
      await navEntry(b, "Clients").click();
      await openConfiguration(b);
      // The page sends its debug lines whatever the switch; the back end drops them while it is off.
      // Once the page has run what it had queued and a later line is in the log, the navigation's
      // line would be there before it.
      await settled(b);
      await answer(b, "log_frontend_event", {
        level: "info",
        message: "e2e: debug mode still off",
      });
      const whileOff = await run.waitForLog("[FE] e2e: debug mode still off");
      assert.ok(!whileOff.includes("[FE] navigate: configuration"), "a debug line while off");
      await b.$('button[role="switch"][aria-label="Debug Mode"]').click();
      await b.$('button[role="switch"][aria-checked="true"]').waitForExist({ timeout: 10_000 });
      await navEntry(b, "Clients").click();
      await openConfiguration(b);
      const whileOn = await run.waitForLog("[FE] navigate: configuration");
      assert.match(whileOn, /\[FE\] navigate: home/);

      // A cancelled dialog shows nothing; a chosen path gets the archive of the log folder. The
      // button is disabled from the click until the export has answered, so once the dialog has
      // taken the answer and the button is enabled again, the page has shown whatever it would.
      run.answerDialogs(["cancel"]);
      const exportButton = await b.$("button=Export Logs");
      await exportButton.click();
      await run.waitForDialogsAnswered();
      await exportButton.waitForEnabled({ timeout: 30_000 });
      assert.equal(await exportButton.getText(), "Export Logs");
      assert.ok(!(await pageText(b)).includes("Exported"));
      assert.equal(await b.$('[role="alert"]').isExisting(), false);
      const archive = join(dataHome, "support-logs.zip");
      run.answerDialogs([archive]);
      await b.$("button=Export Logs").click();
      await waitForText(b, "Exported");
      const listing = execFileSync("unzip", ["-l", archive], { encoding: "utf8" });
      assert.match(listing, /orvanta-report\.log\.\d{4}-\d{2}-\d{2}/);
    } finally {
      await run.stop();
    }
  });

  it("changes the master password: the next start takes the new one and the same backup code", async () => {
    const run = await startProgram({ dataHome });
    const b = run.browser;
    try {
      await unlock(b, firstPassword);
      await navEntry(b, "Configuration").waitForExist({ timeout: 30_000 });
      await openConfiguration(b);
      await b.$("button=Change").click();
      await b.$("#change-current").setValue("not it");
      await b.$("#change-new").setValue(newPassword);
      await b.$("#change-confirm").setValue(newPassword);
      await b.$("button=Save").click();
      await waitForText(b, "Decryption failed — wrong password or corrupted data");
      await retype(b.$("#change-current"), firstPassword);
      await b.$("button=Save").click();
      await waitForText(b, "Password changed successfully.");
      await saveScreenshot(b, "configuration-password-changed.png");
    } finally {
      await run.stop();
    }
    // Read once the program has ended, when everything it logged is written.
    const log = readLog(dataHome);
    assert.ok(!log.includes(newPassword), "the new password is in the log");
    assert.ok(!log.includes(firstPassword), "the old password is in the log");

    const again = await startProgram({ dataHome });
    const c = again.browser;
    try {
      await unlock(c, firstPassword);
      await waitForText(c, "Incorrect password. Please try again.");
      await c
        .$("#unlock-password")
        .addValue("\uE003".repeat(firstPassword.length + 2) + newPassword);
      await c.$("button=Unlock").click();
      await navEntry(c, "Configuration").waitForExist({ timeout: 30_000 });

      // The backup code shown on the page is the one of the first run.
      await openConfiguration(c);
      await c.$("button=View").click();
      await c.$("#backup-password").setValue(newPassword);
      await c.$("button=Reveal Backup Code").click();
      await c.$('[data-testid="backup-code"]').waitForExist({ timeout: 30_000 });
      assert.equal(await c.$('[data-testid="backup-code"]').getText(), code);
      await saveScreenshot(c, "configuration-backup-code.png");
    } finally {
      await again.stop();
    }

    const third = await startProgram({ dataHome });
    try {
      const d = third.browser;
      await waitForText(d, "Welcome Back");
      await d.$("button=Forgot password? Use backup code").click();
      await d.$("#unlock-backup-code").setValue(code);
      await d.$("button=Unlock with Backup Code").click();
      await navEntry(d, "Configuration").waitForExist({ timeout: 30_000 });
    } finally {
      await third.stop();
    }
  });
});

describe("the SMTP connection test", { skip: relaySkipReason() }, () => {
  const folder = mkdtempSync(join(tmpdir(), "orvanta-e2e-config-relay-"));
  let certificates;
  let run;
  let b;

  before(async () => {
    certificates = makeRelayCertificates(folder);
    run = await startTrustedProgram({ folder, bundle: certificates.bundle });
    b = run.browser;
    await firstUnlock(b);
    await openConfiguration(b);
  });
  after(async () => {
    await run?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  async function testAgainst(mode, expected) {
    const relayFolder = mkdtempSync(join(folder, `${mode}-`));
    const relay = await startRelay({ folder: relayFolder, certificates, mode });
    try {
      await retype(b.$("#smtp-host"), "127.0.0.1");
      await retype(b.$("#smtp-port"), String(relay.port));
      await retype(b.$("#smtp-username"), relay.user);
      await retype(b.$("#smtp-password"), relay.password);
      await b.$("button=Test Connection").click();
      await waitForText(b, expected);
      await saveScreenshot(b, `configuration-smtp-${mode}.png`);
    } finally {
      return relay.stop();
    }
  }

  it("passes against a relay with STARTTLS and a login", async () => {
    const record = await testAgainst("starttls", "✓ Connection successful");
    const lines = record.commands.map((c) => c.line);
    assert.ok(
      lines.some((line) => line.startsWith("STARTTLS")),
      lines.join(" | "),
    );
    assert.ok(record.commands.some((c) => c.line.startsWith("AUTH") && c.tls));
  });

  it("shows the error of a relay without STARTTLS and sends no login", async () => {
    const record = await testAgainst("no-starttls", "✗ ");
    const text = await pageText(b);
    assert.match(text, /✗ \S/);
    assert.ok(!text.includes("✓ Connection successful"));
    assert.ok(!record.commands.some((c) => c.line.startsWith("AUTH")));
  });
});
