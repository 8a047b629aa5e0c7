// The dashboard and the firm settings page in the real window: the welcome of an empty installation,
// the dashboard's figures after a real Nessus file was imported and one finding triaged, and the firm's
// name, colour and logo kept across a restart on the same data.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import {
  answer,
  firstPassword as password,
  firstUnlock,
  pageText,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  settled,
  startProgram,
  waitFor,
  waitForEqual,
  waitForText,
  watchForText,
} from "./harness.mjs";

const {
  files: [scanFile],
  skip,
} = realNessusFiles(rubyNessusExport);
// A 1 × 1 PNG: stored as it is, since it fits the logo box already.
const tinyPng =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const callJson = async (b, command, args) => JSON.parse(await answer(b, command, args));

async function click(b, selector) {
  const element = await b.$(selector);
  await element.waitForClickable({ timeout: 20_000 });
  await element.click();
}

const sidebar = (b, label) => click(b, `//nav//button[contains(., '${label}')]`);

// The figure above each tile's label, by label.
const tiles = (b) =>
  b.execute(() =>
    Object.fromEntries(
      [...document.querySelectorAll('[data-testid="stat-card"]')].map((tile) => [
        tile.children[1].textContent,
        Number(tile.children[0].textContent),
      ]),
    ),
  );

// Each breakdown row as [label, count].
const breakdown = (b) =>
  b.execute(() =>
    [...document.querySelectorAll('[data-testid="breakdown-row"]')].map((row) => [
      row.children[0].textContent,
      Number(row.children[2].textContent),
    ]),
  );

test(
  "the welcome, the figures of an imported scan and the firm kept across a restart",
  { timeout: 300_000, skip },
  async () => {
    const dataHome = mkdtempSync(join(tmpdir(), "orvanta-e2e-dashboard-"));
    const logoFile = join(dataHome, "firm-logo.png");
    writeFileSync(logoFile, Buffer.from(tinyPng, "base64"));
    try {
      let program = await startProgram({ dataHome });
      let b = program.browser;
      try {
        await firstUnlock(b);
        await waitForText(b, "Welcome to Orvanta Report");
        await waitForText(b, "Create First Client");
        await saveScreenshot(b, "dashboard-welcome.png");

        const clientId = await answer(b, "create_client", { name: "Acme Corp" });
        const engagementId = await answer(b, "create_engagement", {
          clientId,
          name: "Q3 External",
        });
        const scanId = await answer(b, "import_nessus_scan", { engagementId, filePath: scanFile });
        const findings = await callJson(b, "get_findings", { scanId });
        assert.ok(findings.length > 1, "the file has findings");
        await answer(b, "save_finding_triage", {
          findingId: findings[0].id,
          triageStatus: "investigating",
        });
        const [scan] = await callJson(b, "get_scans", { engagementId });

        // Every visit reads the figures again.
        await sidebar(b, "Clients");
        await waitForText(b, "1 client");
        await sidebar(b, "Dashboard");
        // The captions are drawn in capitals, which innerText reports.
        await waitForText(b, "Untriaged");
        // The figures come in one answer: once the tiles show this visit's, the rest does too.
        await waitForEqual(
          b,
          () => tiles(b),
          {
            Clients: 1,
            Engagements: 1,
            Scans: 1,
            Findings: findings.length,
            "Pending Emails": 0,
            "Emails Sent": 0,
          },
          "the tiles of the imported scan",
        );
        await saveScreenshot(b, "dashboard.png");

        const bySeverity = [4, 3, 2, 1, 0].map(
          (s) => findings.filter((f) => (f.consultantSeverity ?? f.originalSeverity) === s).length,
        );
        assert.deepEqual(await breakdown(b), [
          ["Critical", bySeverity[0]],
          ["High", bySeverity[1]],
          ["Medium", bySeverity[2]],
          ["Low", bySeverity[3]],
          ["Info", bySeverity[4]],
          ["Untriaged", findings.length - 1],
          ["Investigating", 1],
          ["Send to Client", 0],
          ["Emailed", 0],
        ]);
        const text = await pageText(b);
        assert.ok(text.includes(`Scan ${scan.name} imported for Acme Corp`), text);
        assert.ok(text.includes("Acme Corp · Q3 External"), text);
        assert.ok(text.includes("just now"), text);

        // A recent scan opens its engagement.
        await click(b, `//button[.//span[.='${scan.name}']]`);
        await b
          .$('textarea[placeholder="Internal notes about this engagement..."]')
          .waitForExist({ timeout: 20_000 });

        await sidebar(b, "Firm");
        await waitForText(b, "Firm Settings");
        // The logo first: its upload reads the settings again, which puts the stored values back
        // into the form; the sidebar shows the logo from the same reading.
        await b.$('[data-testid="firm-logo-input"]').addValue(logoFile);
        await b.$('aside img[alt="Firm logo"]').waitForExist({ timeout: 20_000 });
        await settled(b);
        await b.$("#firm-name").addValue("  Redline Security  ");
        await b.$("#primary-color").addValue("\uE003".repeat(10) + "corporate teal");
        const saved = await watchForText(b, "Settings saved");
        await click(b, "button=Save Settings");
        await saved.seen();
        await saveScreenshot(b, "firm-settings.png");
        const stored = await callJson(b, "get_settings");
        assert.equal(stored.firmName, "Redline Security");
        assert.equal(stored.primaryColor, "corporate teal");
        assert.match(stored.firmLogo, /^data:image\/png;base64,/);
      } finally {
        await program.stop();
      }

      program = await startProgram({ dataHome });
      b = program.browser;
      try {
        await waitForText(b, "Welcome Back");
        await b.$("#unlock-password").setValue(password);
        await click(b, "button=Unlock");
        await waitForText(b, "Untriaged");
        await sidebar(b, "Firm");
        await waitFor(
          b,
          async () => (await b.$("#firm-name").getValue()) === "Redline Security",
          "the stored firm name",
        );
        assert.equal(await b.$("#primary-color").getValue(), "corporate teal");
        assert.ok(await b.$('img[alt="Firm logo"]').isExisting());
        await click(b, "button=Remove Logo");
        await waitForText(b, "Click to upload");
        assert.equal((await callJson(b, "get_settings")).firmLogo, "");
        await saveScreenshot(b, "firm-settings-restarted.png");
      } finally {
        await program.stop();
      }
    } finally {
      rmSync(dataHome, { recursive: true, force: true });
    }
  },
);
