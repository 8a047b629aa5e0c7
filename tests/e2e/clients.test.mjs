// The onboarding wizard and the clients screens in the real window: the wizard on the first unlock of
// an empty data folder and never after, a first client, engagement and scan made through it, a client
// with a contact and a downscaled logo, and the deletion of a client with everything under it.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import {
  answer,
  firstPassword as password,
  pageText,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  settled,
  startProgram,
  waitFor,
  waitForText,
} from "./harness.mjs";
import { pngOfSize } from "./imageSupport.mjs";

const {
  files: [scanFile],
  skip: noScanFile,
} = realNessusFiles(rubyNessusExport);

const callJson = async (browser, command, args = {}) =>
  JSON.parse(await answer(browser, command, args));

// A WebDriver clear does not reach React's state, and a new field is empty: typing is enough.
async function type(browser, selector, text) {
  await browser.$(selector).addValue(text);
}

async function click(browser, selector) {
  const element = await browser.$(selector);
  await element.waitForClickable({ timeout: 20_000 });
  await element.click();
}

async function firstRun(browser) {
  await waitForText(browser, "Secure Your Data");
  await browser.$("#setup-password").setValue(password);
  await browser.$("#setup-confirm").setValue(password);
  await browser.$("#setup-confirm").addValue("\uE007");
  await waitForText(browser, "Save Your Backup Code");
  await browser.$("input[type=checkbox]").click();
  await browser.$("button=Continue").click();
}

async function unlock(browser) {
  await waitForText(browser, "Welcome Back");
  await browser.$("#unlock-password").setValue(password);
  await browser.$("button=Unlock").click();
  await waitForText(browser, "Configuration");
}

// The wizard is decided once per page load, the first time the settings and the clients are both in.
// The page asks for the settings first, so once the clients page shows `clientsText` from the list
// both are, and once a later call is answered and the page has run what it had queued, a wizard
// that was due would show.
async function assertNoWizard(browser, clientsText) {
  await click(browser, "//nav//button[contains(., 'Clients')]");
  await waitForText(browser, clientsText);
  await answer(browser, "get_settings");
  await settled(browser);
  assert.ok(!(await pageText(browser)).includes("Welcome to OrvantaReport"), "no wizard");
}

async function withProgram(dataHome, steps) {
  const run = await startProgram({ dataHome });
  try {
    return await steps(run.browser, run);
  } finally {
    await run.stop();
  }
}

// The width and height in a PNG data URL's header.
function pngSize(dataUrl) {
  assert.match(dataUrl, /^data:image\/png;base64,/);
  const bytes = Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test(
  "closing the wizard keeps it away; a client with a contact and a logo, then deleted",
  { timeout: 300_000 },
  async () => {
    const dataHome = mkdtempSync(join(tmpdir(), "orvanta-e2e-clients-"));
    const logoFile = join(dataHome, "wide-logo.png");
    writeFileSync(logoFile, pngOfSize(2000, 500));
    try {
      await withProgram(dataHome, async (b) => {
        await firstRun(b);
        await waitForText(b, "Welcome to OrvantaReport");
        await saveScreenshot(b, "onboarding-step-1.png");
        await click(b, 'button[aria-label="Skip onboarding"]');
        await waitFor(
          b,
          async () => !(await pageText(b)).includes("Welcome to OrvantaReport"),
          "the wizard to close",
        );
        const settings = await callJson(b, "get_settings");
        assert.equal(settings.onboarding_complete, "true");
        assert.equal(settings.firmName, undefined);
      });

      await withProgram(dataHome, async (b) => {
        await unlock(b);
        await assertNoWizard(b, "Create your first client to get started");
        await saveScreenshot(b, "clients-empty.png");
        await click(b, "button=+ New Client");
        await type(b, "#create-client-name", "Northwind Traders");
        await type(b, "#create-client-short-name", "NWT");
        await type(b, "#create-client-industry", "Logistics");
        await saveScreenshot(b, "new-client-dialog.png");
        await click(b, "//div[@role='dialog']//button[.='Create Client']");
        await waitForText(b, "1 client");
        await saveScreenshot(b, "clients-cards.png");
        await click(b, 'button[aria-label="List view"]');
        await waitForText(b, "Northwind Traders (NWT)");
        await saveScreenshot(b, "clients-list.png");
        await click(b, "td*=Northwind Traders");

        await waitForText(b, "No engagements yet");
        await click(b, "button=+ Add Contact");
        await type(b, "#contact-name", "Ada Byron");
        await type(b, "#contact-email", "ada@northwind.example");
        await type(b, "#contact-role", "CISO");
        await click(b, "button=Add Contact");
        await waitForText(b, "ada@northwind.example");

        // The hidden file field takes the path the way the system picker would hand it over.
        await b.$('[data-testid="client-logo-input"]').addValue(logoFile);
        await b.$('img[alt="Client logo"]').waitForExist({ timeout: 20_000 });
        await saveScreenshot(b, "client-page.png");

        const [client] = await callJson(b, "get_clients");
        assert.equal(client.name, "Northwind Traders");
        assert.deepEqual(pngSize(client.logo), { width: 450, height: 113 });
        const contacts = await callJson(b, "get_client_contacts", { clientId: client.id });
        assert.deepEqual(
          contacts.map((c) => [c.name, c.email, c.role, c.phone]),
          [["Ada Byron", "ada@northwind.example", "CISO", null]],
        );

        await click(b, "button=Edit");
        await waitForText(b, "Contacts / Assignees");
        await saveScreenshot(b, "edit-client-dialog.png");
        await click(b, "button=Cancel");

        await click(b, "button=Delete");
        await waitForText(b, "This will permanently delete all engagements");
        await click(b, "button=Delete Client");
        await waitForText(b, "Create your first client to get started");
        assert.deepEqual(await callJson(b, "get_clients"), []);
        assert.deepEqual(await callJson(b, "get_client_contacts", { clientId: client.id }), []);
      });
    } finally {
      rmSync(dataHome, { recursive: true, force: true });
    }
  },
);

test(
  "the wizard makes the firm, a client, an engagement and a scan; the client goes with all of it",
  { timeout: 300_000, skip: noScanFile },
  async (t) => {
    const dataHome = mkdtempSync(join(tmpdir(), "orvanta-e2e-onboarding-"));
    try {
      const made = await withProgram(dataHome, async (b, program) => {
        if (!program.answerDialogs) {
          t.skip("dialog stand-in not merged yet");
          return null;
        }
        await firstRun(b);
        await waitForText(b, "Welcome to OrvantaReport");
        await click(b, "button*=I'm a Security Consultant");
        await click(b, "button=Get Started");
        await waitForText(b, "Your firm details appear on all client reports");
        await type(b, "#onboarding-firm-name", "  Lantern Security  ");
        await click(b, "button=Continue");
        await waitForText(b, "Add your first client");
        await type(b, "#onboarding-client-name", "Example Corp");
        await type(b, "#onboarding-contact-email", "it@example.com");
        await click(b, "button=Continue");
        await waitForText(b, "Import a .nessus file from a client engagement");
        await type(b, "#onboarding-engagement-name", "Q1 External");
        program.answerDialogs([scanFile]);
        await click(b, "button=Select .nessus file");
        await waitForText(b, "Change");
        await saveScreenshot(b, "onboarding-step-4.png");
        await click(b, "button=Import & Continue");
        await waitForText(b, "Scan imported successfully!");
        await saveScreenshot(b, "onboarding-imported.png");
        await click(b, "button=Continue");
        await waitForText(b, "You're all set!");
        await saveScreenshot(b, "onboarding-step-5.png");
        await click(b, "button=Go to Dashboard");
        await waitFor(
          b,
          async () => !(await pageText(b)).includes("You're all set!"),
          "the wizard to close",
        );

        const settings = await callJson(b, "get_settings");
        assert.equal(settings.firmName, "Lantern Security");
        assert.equal(settings.user_type, "consultant");
        assert.equal(settings.onboarding_complete, "true");
        const [client] = await callJson(b, "get_clients");
        assert.equal(client.name, "Example Corp");
        assert.equal(client.contactEmail, "it@example.com");
        const [engagement] = await callJson(b, "get_engagements", { clientId: client.id });
        assert.equal(engagement.name, "Q1 External");
        const [scan] = await callJson(b, "get_scans", { engagementId: engagement.id });
        assert.ok(scan.findingCount > 0, "the scan brought findings");
        return { client, engagement, scan };
      });
      if (!made) return;

      await withProgram(dataHome, async (b) => {
        await unlock(b);
        await assertNoWizard(b, "Example Corp");
        await click(b, "button*=Example Corp");
        await waitForText(b, "Q1 External");
        await waitForText(b, "Active (1)");
        await saveScreenshot(b, "client-page-engagements.png");
        await click(b, "button=Delete");
        await click(b, "button=Delete Client");
        await waitForText(b, "Create your first client to get started");
        const { client, engagement, scan } = made;
        assert.deepEqual(await callJson(b, "get_engagements", { clientId: client.id }), []);
        assert.deepEqual(await callJson(b, "get_scans", { engagementId: engagement.id }), []);
        assert.deepEqual(await callJson(b, "get_findings", { scanId: scan.id }), []);
      });
    } finally {
      rmSync(dataHome, { recursive: true, force: true });
    }
  },
);
