// The next word typed lands whole where the user goes on, in the real window with the keys sent one
// at a time as a person types them: after every failure, step and pick of the forms and dialogs (the
// unlock screen, the onboarding wizard, Import Nessus, Change Password, Reveal Backup Code, the scan
// picker, Add Assignee).

import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  answer,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  startProgram,
  waitFor,
  waitForText,
} from "./harness.mjs";

const {
  files: [scanFile],
  skip: noScanFile,
} = realNessusFiles(rubyNessusExport);

const password = "correct horse 1";

// One key after the other, each its own key press, with nothing waited for in between.
async function typeKeys(browser, text) {
  for (const key of text) await browser.keys(key);
}

// What has the focus: its id, label, value and whether it is a text field.
const focused = (browser) =>
  browser.execute(() => {
    const element = document.activeElement;
    return {
      id: element?.id ?? "",
      tag: element?.tagName ?? "",
      label: element?.getAttribute("aria-label") ?? "",
      text: (element?.textContent ?? "").trim().slice(0, 80),
      value: "value" in element ? element.value : null,
    };
  });

// Waits for the text, then types the word at once, as a person does once they see the new content;
// answers what then has the focus.
async function typeOnceShown(browser, text, word) {
  await waitForText(browser, text);
  await typeKeys(browser, word);
  return focused(browser);
}

// The same once a failure is shown.
async function typeOnceFailed(browser, word) {
  await browser.$("[role=alert]").waitForExist({ timeout: 30_000 });
  await typeKeys(browser, word);
  return focused(browser);
}

async function click(browser, selector) {
  const element = await browser.$(selector);
  await element.waitForClickable({ timeout: 20_000 });
  await element.click();
}

describe("the next word typed lands whole where the user goes on", { skip: noScanFile }, () => {
  let program;
  let b;
  let dataHome;

  before(async () => {
    dataHome = mkdtempSync(join(tmpdir(), "orvanta-e2e-typing-"));
    program = await startProgram({ dataHome });
    b = program.browser;
  });
  after(async () => {
    await program?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("through the onboarding wizard's steps, taken by keyboard", async () => {
    await waitForText(b, "Secure Your Data");
    await b.$("#setup-password").setValue(password);
    await b.$("#setup-confirm").setValue(password);
    await b.$("#setup-confirm").addValue("\uE007");
    await waitForText(b, "Save Your Backup Code");
    await b.$("input[type=checkbox]").click();
    await b.$("button=Continue").click();
    await waitForText(b, "Welcome to OrvantaReport");
    await b.$("button*=I'm an Internal Security Team").click();
    await b.keys(["Tab", "Tab"]); // to Get Started, past the other choice
    assert.equal((await focused(b)).text, "Get Started");
    await b.keys("Enter");

    // Each step's first field, whatever the step before left with the focus.
    const steps = [
      ["Your organization details", "onboarding-firm-name", "Kestrel"],
      ["Set up your environment", "onboarding-client-name", "Internal Audit"],
      ["Import your first scan", "onboarding-engagement-name", "Kestrel Q1"],
    ];
    for (const [shown, id, word] of steps) {
      const at = await typeOnceShown(b, shown, word);
      assert.equal(at.id, id, `the focus after the step to ${id}`);
      assert.ok(at.value.endsWith(word), `${JSON.stringify(at.value)} ends with ${word}`);
      await saveScreenshot(b, `typing-${id}.png`);
      if (id !== "onboarding-engagement-name") await b.keys("Enter");
    }
    const [client] = JSON.parse(await answer(b, "get_clients"));
    assert.equal(client.name, "Internal Audit", "the client made as typed");
    await b.keys("Escape");
    await b.$('[aria-label="Onboarding"]').waitForExist({ reverse: true, timeout: 10_000 });
  });

  it("after a wrong current password and a wrong confirmation", async () => {
    await click(b, "//nav//button[contains(., 'Configuration')]");
    await click(b, "//main//button[normalize-space(.)='Change']");
    await typeKeys(b, "wrong horse 1");
    await b.keys("Tab");
    await b.keys("Tab"); // past the eye, which takes no focus
    await b.$("#change-new").addValue("a much longer horse 2");
    await b.$("#change-confirm").addValue("a much longer horse 2");
    await click(b, "//main//button[normalize-space(.)='Save']");
    let at = await typeOnceFailed(b, password);
    await saveScreenshot(b, "typing-change-password-failed.png");
    assert.deepEqual([at.id, at.value], ["change-current", password]);
    await click(b, "//main//button[normalize-space(.)='Cancel']");
    assert.equal((await focused(b)).text, "Change", "back on what opened the form");

    await click(b, "//main//button[normalize-space(.)='View']");
    await typeKeys(b, "wrong horse 1");
    await b.keys("Enter");
    at = await typeOnceFailed(b, password);
    await saveScreenshot(b, "typing-backup-code-failed.png");
    assert.deepEqual([at.id, at.value], ["backup-password", password]);
    await click(b, "//main//button[normalize-space(.)='Cancel']");
    assert.equal((await focused(b)).text, "View", "back on what opened the form");
  });

  it("after choosing the file to import", async () => {
    const clientId = await answer(b, "create_client", { name: "Initech" });
    await answer(b, "create_engagement", { clientId, name: "Audit" });
    await click(b, "//nav//button[contains(., 'Clients')]");
    await click(b, "//main//button[contains(., 'Initech')]");
    await click(b, "//main//*[contains(., 'Audit')][@tabindex or self::button]");
    await click(b, "button*=Import Nessus File");
    program.answerDialogs([scanFile]);
    await (await b.$("button=Browse for .nessus File")).waitForClickable({ timeout: 20_000 });
    await b.keys("Enter");
    const at = await typeOnceShown(b, "Hosts Discovered", " renamed");
    await saveScreenshot(b, "typing-import-chosen.png");
    assert.equal(at.tag, "INPUT", "the scan's name");
    assert.match(at.value, / renamed$/);
    assert.ok(at.value.length > " renamed".length, "typed on to the name given");
    await click(b, "button=Import Scan");
    await waitForText(b, at.value);
  });

  it("after each pick in the scan picker, and after Escape in Add Assignee", async () => {
    await click(b, "//nav//button[contains(., 'All Findings')]");
    await waitForText(b, "Select Client");
    // The first entry of each step, then the next one; never the dialog's ×.
    for (const [shown, first] of [
      ["Initech", "Initech"],
      ["Audit", "Audit"],
      ["Hosts", ""],
    ]) {
      await waitForText(b, shown);
      const at = await waitFor(
        b,
        async () => {
          const now = await focused(b);
          return now.tag === "BUTTON" && now.text.includes(first) && now.label !== "Close" && now;
        },
        `the focus on the first entry with ${shown}`,
        20_000,
      );
      assert.notEqual(at.label, "Close");
      await saveScreenshot(b, `typing-picker-${shown}.png`);
      await b.keys("Enter");
    }

    await click(b, "[data-finding-id]");
    const assignee = await b.$("#triage-assignee");
    await assignee.waitForClickable({ timeout: 20_000 });
    // To the list by keyboard (Shift+Tab from the field after it), and its last choice with End.
    await b.$("#triage-notes").click();
    await b.keys(["Shift", "Tab"]);
    assert.equal((await focused(b)).id, "triage-assignee");
    await b.keys("End");
    await b.$("#assignee-name").waitForExist({ timeout: 10_000 });
    await typeKeys(b, "Jane");
    let at = await focused(b);
    assert.deepEqual([at.id, at.value], ["assignee-name", "Jane"]);
    // With the focus fallen out of the dialog, the keys typed next go on to its field, the first too.
    await b.execute(() => document.activeElement.blur());
    await typeKeys(b, " Doe");
    at = await focused(b);
    assert.deepEqual([at.id, at.value], ["assignee-name", "Jane Doe"]);
    await b.keys("Escape");
    await b.$("#assignee-name").waitForExist({ reverse: true, timeout: 10_000 });
    at = await focused(b);
    await saveScreenshot(b, "typing-add-assignee-escape.png");
    assert.equal(at.id, "triage-assignee", `back on what opened the dialog: ${JSON.stringify(at)}`);
  });

  it("reaches and opens a client from the keyboard in the list view", async () => {
    await click(b, "//nav//button[contains(., 'Clients')]");
    await click(b, 'main button[title="List view"]');
    await b.$("table").waitForExist({ timeout: 10_000 });
    await b.execute(() =>
      [...document.querySelectorAll("main button")]
        .find((button) => button.textContent.includes("New Client"))
        .focus(),
    );
    await b.keys("Tab");
    const at = await focused(b);
    await saveScreenshot(b, "typing-clients-list-row.png");
    assert.deepEqual([at.tag, at.label], ["TR", "Initech"]);
    await b.keys("Enter");
    await b.$("//main//h1[normalize-space(.)='Initech']").waitForExist({ timeout: 10_000 });
  });

  it("after a wrong password on the unlock screen", async () => {
    await program.stop();
    program = await startProgram({ dataHome });
    b = program.browser;
    await waitForText(b, "Welcome Back");
    await typeKeys(b, "wrong horse 1");
    await b.keys("Enter");
    const at = await typeOnceFailed(b, password);
    await saveScreenshot(b, "typing-unlock-failed.png");
    assert.deepEqual([at.id, at.value], ["unlock-password", password]);
    await b.keys("Enter");
    await waitForText(b, "Dashboard");
  });
});
