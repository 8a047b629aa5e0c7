// Every page at the window's smallest size with names of 200 characters: nothing of a page lies past
// the right edge of the main area (or of an open dialog's panel), and the main area does not scroll
// sideways.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  answer,
  defectDojoNessusExport,
  firstUnlock,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  settled,
  startProgram,
  waitFor,
} from "./harness.mjs";

const {
  files: [firstFile, secondFile],
  skip: noData,
} = realNessusFiles(rubyNessusExport, defectDojoNessusExport);

// One word of 200 characters, which no line break can help; each name has its own start.
const long = (start) => (start + "Verylongname").repeat(40).slice(0, 200);
const names = {
  client: long("Client"),
  engagement: long("Engagement"),
  scans: [long("FirstScan"), long("SecondScan")],
  contact: long("Contact"),
};

// The elements whose box reaches past the right edge of the main area or the topmost dialog's panel,
// leaving out those that a box clipping its overflow keeps inside; and how far the main area scrolls
// sideways.
const overflow = (browser) =>
  browser.execute(() => {
    const main = document.querySelector("main");
    const dialogs = document.querySelectorAll('[role="dialog"]');
    const frame = dialogs.length > 0 ? dialogs[dialogs.length - 1] : main;
    const edge = Math.min(main.getBoundingClientRect().right, frame.getBoundingClientRect().right);
    const clipped = (element) => {
      for (let up = element.parentElement; up && up !== frame; up = up.parentElement) {
        const style = getComputedStyle(up);
        if (style.overflowX !== "visible" && up.getBoundingClientRect().right <= edge + 1)
          return true;
      }
      return false;
    };
    const past = [];
    for (const element of frame.querySelectorAll("*")) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || box.right <= edge + 1 || clipped(element))
        continue;
      const text = (element.textContent ?? "").trim().slice(0, 40);
      past.push(
        `${element.tagName.toLowerCase()}.${element.className} "${text}" +${Math.round(box.right - edge)}px`,
      );
    }
    // A box of the page that scrolls sideways hides what lies past its edge.
    for (const element of frame.querySelectorAll("*")) {
      const style = getComputedStyle(element);
      if (
        ["auto", "scroll"].includes(style.overflowX) &&
        element.scrollWidth > element.clientWidth + 1
      )
        past.push(`${element.tagName.toLowerCase()}.${element.className} scrolls sideways`);
    }
    return { past: past.slice(0, 8), sideways: main.scrollWidth - main.clientWidth };
  });

describe("pages as wide as the window", { skip: noData }, () => {
  let program;
  let b;
  const seen = {};

  const nav = (label) => b.$(`//nav//button[contains(., '${label}')]`).click();
  async function look(name, ready) {
    try {
      await ready();
    } catch (caught) {
      await saveScreenshot(b, `layout-${name}-failed.png`);
      throw caught;
    }
    await settled(b);
    await saveScreenshot(b, `layout-${name}.png`);
    seen[name] = await overflow(b);
    // A dialog shown (an edit, a comparison, a scan picker) is closed before the next page.
    if ((await b.$$('[role="dialog"]')).length > 0) {
      await b.keys("Escape");
      await b.$('[role="dialog"]').waitForExist({ reverse: true, timeout: 10_000 });
    }
  }

  before(async () => {
    program = await startProgram();
    b = program.browser;
    await firstUnlock(b);
    const clientId = await answer(b, "create_client", {
      name: names.client,
      shortName: names.client.slice(0, 40),
      contactName: names.contact,
      contactEmail: `${names.contact}@example.org`,
      industry: names.client,
    });
    await answer(b, "create_client_contact", {
      clientId,
      name: names.contact,
      email: `${names.contact}@example.org`,
      role: names.contact,
    });
    const engagementId = await answer(b, "create_engagement", {
      clientId,
      name: names.engagement,
    });
    for (const [index, filePath] of [firstFile, secondFile].entries())
      await answer(b, "import_nessus_scan", {
        engagementId,
        filePath,
        scanName: names.scans[index],
      });
    const [scan] = JSON.parse(await answer(b, "get_scans", { engagementId }));
    const [finding] = JSON.parse(await answer(b, "get_findings", { scanId: scan.id }));
    await answer(b, "save_finding_triage", { findingId: finding.id, triageStatus: "send_email" });
    await b.setWindowSize(1200, 700);
  });
  after(async () => {
    await program?.stop();
  });

  it("keeps every page inside the main area", async () => {
    await look("dashboard", async () => nav("Dashboard"));
    await look("clients", async () => nav("Clients"));
    await look("client", async () => {
      await b.$(`//main//button[contains(., '${names.client.slice(0, 30)}')]`).click();
      await b.$("button=+ New Engagement").waitForExist({ timeout: 20_000 });
    });
    await look("edit-client", async () => {
      await b.$("//main//button[normalize-space(.)='Edit']").click();
      await b.$('[role="dialog"]').waitForExist({ timeout: 10_000 });
    });
    await look("engagement", async () => {
      await b
        .$(`//main//*[contains(., '${names.engagement.slice(0, 30)}')][@tabindex or self::button]`)
        .click();
      await b.$("button=View Comparison").waitForExist({ timeout: 20_000 });
    });
    await look("comparison", async () => {
      await b.$("button=View Comparison").click();
      await b.$('[aria-label="Scan Comparison"]').waitForExist({ timeout: 20_000 });
    });
    await look("findings", async () => {
      await b.$('[data-testid="scan-card"]').click();
      await b.$('input[aria-label="Search findings"]').waitForExist({ timeout: 20_000 });
    });
    await look("finding-detail", async () => {
      await b.$("[data-finding-id]").click();
      await waitFor(b, async () => (await b.$$("[data-finding-id]")).length === 0, "the detail");
    });
    // Triage without a scan of its own asks for one in the scan picker.
    await look("scan-picker", async () => {
      await nav("Triage");
      await b.$('[role="dialog"]').waitForExist({ timeout: 10_000 });
    });
    await look("email-queue", async () => nav("Email Queue"));
    await look("finding-library", async () => nav("Finding Library"));
    await look("report", async () => nav("Generate Report"));
    await look("report-library", async () => nav("Report Library"));
    await look("report-history", async () => nav("Report History"));
    await look("firm", async () => nav("Firm"));
    await look("configuration", async () => nav("Configuration"));
    const wide = Object.entries(seen).filter(
      ([, found]) => found.past.length > 0 || found.sideways > 0,
    );
    assert.deepEqual(Object.fromEntries(wide), {});
  });
});
