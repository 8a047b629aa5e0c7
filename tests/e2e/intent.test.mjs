// A double click in the real window acts once: Mark Reviewed toggles once, and a deletion confirmed
// with a double click deletes once, says nothing of a failure and opens nothing that lay beneath.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  answer,
  firstUnlock,
  pageText,
  realNessusFiles,
  rubyNessusExport,
  saveScreenshot,
  settled,
  startProgram,
  waitFor,
} from "./harness.mjs";

const {
  files: [scanFile],
  skip: noData,
} = realNessusFiles(rubyNessusExport);

describe("a double click acts once", { skip: noData }, () => {
  let program;
  let b;
  let scanId;

  before(async () => {
    program = await startProgram();
    b = program.browser;
    await firstUnlock(b);
    const clientId = await answer(b, "create_client", { name: "Initech" });
    await answer(b, "create_client", { name: "Umbrella" });
    const engagementId = await answer(b, "create_engagement", { clientId, name: "Audit" });
    scanId = await answer(b, "import_nessus_scan", {
      engagementId,
      filePath: scanFile,
      scanName: "Perimeter",
    });
  });
  after(async () => {
    await program?.stop();
  });

  it("marks a finding reviewed once", async () => {
    await b.$("//nav//button[contains(., 'Clients')]").click();
    await b.$("//main//button[contains(., 'Initech')]").click();
    await b.$("//main//*[contains(., 'Audit')][@tabindex or self::button]").click();
    await b.$('[data-testid="scan-card"]').click();
    await b.$("[data-finding-id]").click();
    const mark = await b.$("button=Mark Reviewed");
    await mark.waitForClickable({ timeout: 20_000 });
    await mark.doubleClick();
    await settled(b);
    await saveScreenshot(b, "double-click-mark-reviewed.png");
    const findings = JSON.parse(await answer(b, "get_findings", { scanId }));
    assert.equal(findings.filter((f) => f.isReviewed).length, 1);
    assert.ok(await b.$("button=✓ Reviewed").isExisting(), "the button says so");
  });

  it("deletes a client confirmed with a double click once, and opens nothing beneath", async () => {
    await b.$("//nav//button[contains(., 'Clients')]").click();
    await b.$("//main//button[contains(., 'Initech')]").click();
    await b.$("button=Delete").click();
    const confirm = await b.$("button=Delete Client");
    await confirm.waitForClickable({ timeout: 10_000 });
    await confirm.doubleClick();
    await waitFor(b, async () => !(await b.$("button=Delete Client").isExisting()), "closed");
    await settled(b);
    await saveScreenshot(b, "double-click-delete-client.png");
    const text = await pageText(b);
    assert.ok(!/failed/i.test(text), "no failure shown");
    const clients = JSON.parse(await answer(b, "get_clients"));
    assert.deepEqual(
      clients.map((c) => c.name),
      ["Umbrella"],
    );
    assert.ok(await b.$("button=+ New Client").isExisting(), "the clients list shows");
  });
});
