// The file dialogs answered from the test's queue (harness answerDialogs): the page's open and save
// dialogs through the shell's dialog operations, and the back end's own save dialog in a task command.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { callFromPage, startProgram } from "./harness.mjs";

let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

it("answers open, save and cancel in the order queued, and cancels once the queue is empty", async () => {
  const { browser, dataHome } = program;
  const archive = join(dataHome, "exported logs.zip");
  const scans = [join(dataHome, "a.nessus"), join(dataHome, "b.nessus")];
  program.answerDialogs([scans.join("\t"), scans[0], "cancel", archive]);

  const open = {
    options: { multiple: true, filters: [{ name: "Nessus", extensions: ["nessus"] }] },
  };
  assert.deepEqual(await callFromPage(browser, "plugin:dialog|open", open), { ok: scans });
  assert.deepEqual(await callFromPage(browser, "plugin:dialog|open", { options: {} }), {
    ok: scans[0],
  });
  assert.deepEqual(await callFromPage(browser, "plugin:dialog|save", { options: {} }), {
    ok: null,
  });

  // The back end's save dialog, asked for from a worker thread.
  assert.deepEqual(await callFromPage(browser, "export_logs", {}, 15_000), { ok: archive });
  assert.equal(readFileSync(archive).subarray(0, 2).toString(), "PK");

  // Nothing left in the queue: cancelled, and nothing written.
  assert.deepEqual(await callFromPage(browser, "export_logs"), { err: "Export cancelled" });
  assert.deepEqual(await callFromPage(browser, "plugin:dialog|save", { options: {} }), {
    ok: null,
  });
  assert.equal(readFileSync(join(dataHome, "dialog-answers.txt"), "utf8"), "");
  assert.ok(!existsSync(join(dataHome, "orvanta-report-logs.zip")));
});
