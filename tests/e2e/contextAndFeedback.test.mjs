// What the real window names, shows and focuses, on two clients with a real Nessus scan each: the
// backup code kept whole per group, the top bar naming the client of a scan picked for another
// client's pages, the engagement dates read alike on the client and engagement pages, a CSV export
// saying where it went, the dismiss panel and a confirmation taking and giving back the focus, the
// Validate Data result brought into view, a failed Open in the report history shown, and one client
// named with its own rows through Change Scan, Back and Forward, a rename and a deletion.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  answer,
  pageText,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  startProgram,
  waitFor,
  waitForText,
  watchForText,
} from "./harness.mjs";

const {
  files: [file],
  skip: noData,
} = realNessusFiles(rubyNessusExport);

const acme = { client: "Acme Logistics AG", engagement: "Acme Q3 Review", scan: "Acme Perimeter" };
const globex = {
  client: "Globex Corporation",
  engagement: "Globex Annual",
  scan: "Globex External",
};

// The line tops of the backup code's characters, one list per hyphen-separated group (the hyphen
// counts with the group it ends), read from the laid-out text whatever elements hold it.
const codeGroupLines = (browser) =>
  browser.execute(() => {
    const box = document.querySelector('[data-testid="backup-code"]');
    const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    const groups = [[]];
    for (let node = walker.nextNode(); node; node = walker.nextNode())
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        groups.at(-1).push(Math.round(range.getBoundingClientRect().top));
        if (node.data[i] === "-") groups.push([]);
      }
    return groups;
  });

const topBarClient = (browser) =>
  browser.execute(
    () => document.querySelector('[data-testid="top-bar-client"]')?.textContent ?? null,
  );
const contextText = (browser) =>
  browser.execute(
    () => document.querySelector('[data-testid="current-context"]')?.textContent ?? "",
  );
// What has the focus: its id, else its label, else its text.
const focused = (browser) =>
  browser.execute(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return "body";
    return element.id || element.getAttribute("aria-label") || element.textContent.trim();
  });

describe(
  "what the window names, shows and focuses",
  { skip: noData },
  () => {
    let program;
    let b;
    let globexScanId;

    async function pickScan(names) {
      await (await b.$(`div=${names.client}`)).click();
      await (await b.$(`span=${names.engagement}`)).click();
      await (await b.$(`div=${names.scan}`)).click();
    }

    async function browseAcme() {
      await b.$("//nav//button[contains(., 'Clients')]").click();
      await (await b.$(`button*=${acme.client}`)).click();
      await waitFor(b, async () => (await topBarClient(b)) === acme.client, "Acme's client page");
    }

    // The first run, with the backup code as its screen lays it out, then the two clients.
    let backupCode;
    before(async () => {
      program = await startProgram();
      b = program.browser;
      await waitForText(b, "Secure Your Data");
      await b.$("#setup-password").setValue("correct horse 1");
      await b.$("#setup-confirm").setValue("correct horse 1");
      await b.$("#setup-confirm").addValue("\uE007");
      await waitForText(b, "Save Your Backup Code");
      // At the panel's width the code does not fit on one line.
      await waitFor(
        b,
        async () => new Set((await codeGroupLines(b)).flat()).size > 1,
        "the code on more than one line",
      );
      await saveScreenshot(b, "backup-code-lines.png");
      backupCode = {
        groupLines: await codeGroupLines(b),
        // Selected by hand (the fallback when the clipboard refuses), it copies as one code.
        selected: await b.execute(() => {
          const box = document.querySelector('[data-testid="backup-code"]');
          const range = document.createRange();
          range.selectNodeContents(box);
          getSelection().removeAllRanges();
          getSelection().addRange(range);
          return getSelection().toString();
        }),
      };
      await b.$("input[type=checkbox]").click();
      await b.$("button=Continue").click();
      await b.$('button[aria-label="Skip onboarding"]').click();
      await b.$('[aria-label="Onboarding"]').waitForExist({ reverse: true, timeout: 10_000 });

      for (const [names, dates] of [
        [acme, { startDate: "2026-03-01", endDate: "2026-03-31" }],
        [globex, {}],
      ]) {
        const clientId = await answer(b, "create_client", { name: names.client });
        const engagementId = await answer(b, "create_engagement", {
          clientId,
          name: names.engagement,
          ...dates,
        });
        const scanId = await answer(b, "import_nessus_scan", {
          engagementId,
          filePath: file,
          scanName: names.scan,
        });
        if (names === globex) globexScanId = scanId;
      }
    });
    after(async () => program?.stop());

    it("breaks the backup code only between its groups", () => {
      for (const [index, tops] of backupCode.groupLines.entries())
        assert.equal(new Set(tops).size, 1, `group ${index + 1} lies on one line: ${tops}`);
      assert.match(backupCode.selected, /^ORVA(-[A-Z0-9]{4}){5}$/);
    });

    it("names the client of a scan picked while another client was browsed", async () => {
      // What the top bar names at each step, checked at the end so that every step is taken.
      const named = {};
      await browseAcme();
      await b.$("button=All Findings").click();
      await pickScan(globex);
      await b.$('input[aria-label="Search findings"]').waitForExist({ timeout: 10_000 });
      await waitFor(b, async () => (await contextText(b)).includes(globex.scan), "the context box");
      await saveScreenshot(b, "top-bar-findings-picked.png");
      named.pickedFindings = await topBarClient(b);
      named.context = (await contextText(b)).includes(globex.client) ? globex.client : null;

      // Back shows the client page that was left, under its own name.
      await b.$('button[title="Back"]').click();
      await b.$("button=+ New Engagement").waitForExist({ timeout: 10_000 });
      named.back = await topBarClient(b);

      // Back left the pick behind with the page it made; Forward brings it again. With Acme browsed
      // from there, reopening the kept findings names their client.
      await b.$('button[title="Forward"]').click();
      await b.$('input[aria-label="Search findings"]').waitForExist({ timeout: 10_000 });
      await browseAcme();
      await b.$("//nav//button[contains(., 'All Findings')]").click();
      await b.$('input[aria-label="Search findings"]').waitForExist({ timeout: 10_000 });
      named.reopenedFindings = await topBarClient(b);

      await browseAcme();
      await b.$("//nav//button[contains(., 'Generate Report')]").click();
      await pickScan(globex);
      await b.$("button=Validate Data").waitForExist({ timeout: 10_000 });
      await saveScreenshot(b, "top-bar-report-picked.png");
      named.pickedReport = await topBarClient(b);

      assert.deepEqual(named, {
        pickedFindings: globex.client,
        context: globex.client,
        back: acme.client,
        reopenedFindings: globex.client,
        pickedReport: globex.client,
      });
    });

    it("brings the Validate Data result into view from the foot of the page", async () => {
      const size = await b.getWindowSize();
      try {
        // A window low enough that the page scrolls, as on a laptop.
        await b.setWindowSize(size.width, 700);
        const validate = await b.$("button=Validate Data");
        await validate.scrollIntoView();
        const overflows = await b.execute(() => {
          const main = document.querySelector("main");
          return main.scrollHeight > main.clientHeight && main.scrollTop > 0;
        });
        assert.ok(overflows, "the page is scrolled to its foot");
        await validate.click();
        await b.$('[data-testid="validation-panel"]').waitForExist({ timeout: 30_000 });
        await waitFor(
          b,
          async () => (await validate.getText()) === "Validate Data",
          "the check done",
        );
        await saveScreenshot(b, "validate-data-result.png");
        const inView = await b.execute(() => {
          const main = document.querySelector("main").getBoundingClientRect();
          const panel = document
            .querySelector('[data-testid="validation-panel"]')
            .getBoundingClientRect();
          return panel.top >= main.top && panel.top < main.bottom;
        });
        assert.ok(inView, "the result panel is in view");
      } finally {
        await b.setWindowSize(size.width, size.height);
      }
    });

    it("reads the engagement dates alike on the client page and the engagement page", async () => {
      await browseAcme();
      await waitForText(b, "Dates 2026-03-01 → 2026-03-31");
      await (await b.$(`button*=${acme.engagement}`)).click();
      await waitForText(b, "Period");
      await saveScreenshot(b, "engagement-period.png");
      const details = await b.$('[data-testid="engagement-details"]').getText();
      assert.match(details, /Period\s*2026-03-01 → 2026-03-31/);
    });

    it("says where a CSV export of the findings list was saved", async () => {
      await b.$("//nav//button[contains(., 'All Findings')]").click();
      await b.$('input[aria-label="Search findings"]').waitForExist({ timeout: 10_000 });
      const target = join(program.dataHome, "findings-globex.csv");
      program.answerDialogs([target]);
      const saved = await watchForText(b, `Saved to ${target}`);
      await b.$("button=Export CSV").click();
      await saved.seen();
      await saveScreenshot(b, "csv-saved-to.png");
    });

    it("puts the focus in the dismiss panel on D, and Escape closes it", async () => {
      const row = await b.$("[data-finding-id]");
      await row.waitForExist({ timeout: 10_000 });
      await row.click();
      await b.$('input[aria-label="Title"]').waitForExist({ timeout: 10_000 });
      await b.execute(() => document.activeElement?.blur());
      await b.keys("d");
      await b.$("#dismiss-reason").waitForExist({ timeout: 5_000 });
      await waitFor(b, async () => (await focused(b)) === "dismiss-reason", "the reason focused");
      await b.keys("by design");
      assert.equal(await b.$("#dismiss-reason").getValue(), "by design");
      await saveScreenshot(b, "dismiss-panel-focused.png");
      await b.keys("Escape");
      await b.$("#dismiss-reason").waitForExist({ reverse: true, timeout: 5_000 });
      const finding = JSON.parse(await answer(b, "get_findings", { scanId: globexScanId })).find(
        (f) => f.isDismissed,
      );
      assert.equal(finding, undefined, "Escape dismissed nothing");
    });

    it("shows why Open and Show in folder failed in the history, and a confirmation takes and gives back the focus", async () => {
      const report = {
        clientName: globex.client,
        engagementName: globex.engagement,
        scanName: globex.scan,
        templateName: "Executive Report",
        htmlContent: "<!DOCTYPE html><html><body>report</body></html>",
      };
      const gone = JSON.parse(await answer(b, "save_report_history", { ...report, name: "Gone" }));
      await answer(b, "save_report_history", { ...report, name: "Kept" });
      rmSync(gone.htmlPath);

      await b.$("//nav//button[contains(., 'Report History')]").click();
      await waitFor(
        b,
        async () => (await b.$$('[data-testid="history-row"]')).length === 2,
        "rows",
      );
      // The row by its report's name (WebDriver's visible text leaves the truncated cells out).
      const rowOf = (name) => b.$(`//div[@data-testid="history-row"][.//div[.="${name}"]]`);
      const reveal = await (await rowOf("Gone")).$('button[aria-label="Show in folder"] svg');
      assert.equal(await reveal.getAttribute("data-icon"), "folder");

      await (await rowOf("Gone")).$("button=Open").click();
      const alert = await b.$('[role="alert"]');
      await alert.waitForExist({ timeout: 10_000 });
      // The back end's text, which names the action itself.
      assert.match(await alert.getText(), /^Failed to open report: (?!Failed)\S/);
      await saveScreenshot(b, "history-open-failed.png");
      await (await rowOf("Gone")).$('button[aria-label="Show in folder"]').click();
      await waitFor(
        b,
        async () =>
          (await (await b.$('[role="alert"]')).getText()).startsWith(
            "Report file no longer exists on disk.",
          ),
        "the failed Show in folder named",
      );
      await saveScreenshot(b, "history-show-failed.png");

      const remove = await (await rowOf("Kept")).$('button[aria-label="Delete report"]');
      await remove.click();
      await b.$('[role="dialog"]').waitForExist({ timeout: 5_000 });
      await waitFor(b, async () => (await focused(b)) === "Cancel", "Cancel focused");
      await saveScreenshot(b, "confirm-dialog-focused.png");
      await b.keys("Escape");
      await b.$('[role="dialog"]').waitForExist({ reverse: true, timeout: 5_000 });
      assert.equal(await b.execute((el) => el === document.activeElement, remove), true);
      assert.ok((await pageText(b)).includes("Kept"));
    });

    it("names one client, with its own rows, through Change Scan, Back, Forward, a rename and a deletion", async () => {
      const scanIdOf = async (names) => {
        const clients = JSON.parse(await answer(b, "get_clients", {}));
        const client = clients.find((c) => c.name === names.client);
        const [engagement] = JSON.parse(await answer(b, "get_engagements", { clientId: client.id }));
        const [scan] = JSON.parse(await answer(b, "get_scans", { engagementId: engagement.id }));
        return scan.id;
      };
      const findingIds = async (scanId) =>
        new Set(JSON.parse(await answer(b, "get_findings", { scanId })).map((f) => f.id));
      const rows = {
        [acme.client]: await findingIds(await scanIdOf(acme)),
        [globex.client]: await findingIds(globexScanId),
      };
      const trail = () =>
        b.execute(() => document.querySelector('nav[aria-label="Breadcrumb"]')?.textContent ?? "");
      const shownIds = () =>
        b.execute(() =>
          [...document.querySelectorAll("[data-finding-id]")].map((row) => row.dataset.findingId),
        );
      // The findings page of one client: its rows are that client's scan's, the top bar, the
      // breadcrumb and the sidebar's context name it, and no name of the other is on screen.
      const findingsOf = async (shown, other, screenshot) => {
        await waitFor(
          b,
          async () => {
            const ids = await shownIds();
            return ids.length > 0 && ids.every((id) => rows[shown.client].has(id));
          },
          `${shown.client}'s rows`,
        );
        await saveScreenshot(b, screenshot);
        const text = await pageText(b);
        assert.deepEqual(
          {
            topBar: await topBarClient(b),
            trail: (await trail()).includes(shown.client),
            context: (await contextText(b)).includes(`${shown.client}${shown.engagement}`),
            other: [other.client, other.engagement, other.scan].filter((n) => text.includes(n)),
          },
          { topBar: shown.client, trail: true, context: true, other: [] },
        );
      };

      await b.$("//nav//button[contains(., 'All Findings')]").click();
      await findingsOf(globex, acme, "one-client-findings.png");
      await b.$("button=Change Scan").click();
      await pickScan(acme);
      await findingsOf(acme, globex, "one-client-changed-scan.png");
      // The pick took the place of the page of no scan that Change Scan showed under the picker: one
      // Back shows Globex's, one Forward Acme's.
      await b.$('button[title="Back"]').click();
      await findingsOf(globex, acme, "one-client-back.png");
      await b.$('button[title="Forward"]').click();
      await findingsOf(acme, globex, "one-client-forward.png");

      // Triage picked for Globex, changed to Acme: Back shows Globex's under its own header.
      const header = (names) => `${names.client} · ${names.engagement} · ${names.scan}`;
      await b.$("//nav//button[contains(., 'Triage')]").click();
      await pickScan(globex);
      await waitForText(b, header(globex));
      await b.$("button=Change Scan").click();
      await pickScan(acme);
      await waitForText(b, header(acme));
      await b.$('button[title="Back"]').click();
      await waitForText(b, header(globex));
      await b.$('[data-testid="triage-row"]').waitForExist({ timeout: 20_000 });
      await saveScreenshot(b, "one-client-triage-back.png");
      assert.ok((await contextText(b)).includes(globex.client));
      assert.ok(!(await pageText(b)).includes(acme.client));

      // Acme renamed on its client page: each screen that names it names it anew.
      const renamed = { ...acme, client: "Initech Holdings" };
      rows[renamed.client] = rows[acme.client];
      await b.$('button[title="Forward"]').click();
      await waitForText(b, header(acme));
      // The page of a name in the sidebar's context, Edit there, the name replaced, and Triage.
      const renameFromContext = async (name, field, to) => {
        await (await b.$('[data-testid="current-context"]').$(`span=${name}`)).click();
        await b.$("button=Edit").click();
        await (await b.$(field)).addValue("\uE003".repeat(name.length + 2) + to);
        await b.$("button=Save Changes").click();
        await b.$('[role="dialog"]').waitForExist({ reverse: true, timeout: 10_000 });
        await b.$("//nav//button[contains(., 'Triage')]").click();
      };
      const clientName = '[role="dialog"] input[placeholder="Example Corporation"]';
      await renameFromContext(acme.client, clientName, renamed.client);
      await waitForText(b, header(renamed));
      assert.ok((await contextText(b)).includes(renamed.client));
      await saveScreenshot(b, "one-client-renamed-triage.png");
      await b.$("//nav//button[contains(., 'All Findings')]").click();
      await findingsOf(renamed, globex, "one-client-renamed-findings.png");
      assert.ok(!(await pageText(b)).includes(acme.client));

      // Its engagement renamed on the engagement page: Triage and the context name it anew.
      const retitled = { ...renamed, engagement: "Q4 Retest" };
      await renameFromContext(renamed.engagement, "#engagement-name", retitled.engagement);
      await waitForText(b, header(retitled));
      assert.ok((await contextText(b)).includes(retitled.engagement));
      assert.ok(!(await pageText(b)).includes(renamed.engagement));
      await saveScreenshot(b, "one-client-renamed-engagement-triage.png");

      // Deleted: the findings page and Triage say so and offer nothing but another scan.
      await (await b.$('[data-testid="current-context"]').$(`span=${renamed.client}`)).click();
      await b.$("button=Delete").click();
      await b.$("button=Delete Client").click();
      await waitFor(
        b,
        async () => JSON.parse(await answer(b, "get_clients", {})).length === 1,
        "the client deleted",
      );
      for (const [entry, shot] of [
        ["All Findings", "one-client-deleted-findings.png"],
        ["Triage", "one-client-deleted-triage.png"],
      ]) {
        await b.$(`//nav//button[contains(., '${entry}')]`).click();
        await waitForText(b, "The client of this scan was deleted. Choose another scan.");
        await saveScreenshot(b, shot);
        const text = await pageText(b);
        assert.deepEqual(
          {
            named: [renamed.client, acme.engagement, acme.scan].filter((n) => text.includes(n)),
            context: await b.$('[data-testid="current-context"]').isExisting(),
            actions: await b.$("//main//button[.='Export CSV' or .='Change Scan']").isExisting(),
          },
          { named: [], context: false, actions: false },
        );
      }
    });
  },
);
