// Helpers of the findings screens' end-to-end tests: the first run's password and backup-code
// screens, waiting for page text, and command calls that must succeed.

import { answer } from "./harness.mjs";

export { answer, firstUnlock, pageText, waitFor, waitForText, watchForText } from "./harness.mjs";

// A client with an engagement holding one imported scan; answers the ids.
export async function importedScan(browser, filePath, names) {
  const clientId = await answer(browser, "create_client", { name: names.client });
  const engagementId = await answer(browser, "create_engagement", {
    clientId,
    name: names.engagement,
  });
  const scanId = await answer(browser, "import_nessus_scan", {
    engagementId,
    filePath,
    scanName: names.scan,
  });
  return { clientId, engagementId, scanId };
}

// Opens the findings of the scan the way a user does: "All Findings" and its scan picker.
export async function openFindingsThroughPicker(browser, names) {
  await browser.$("button=All Findings").click();
  await (await browser.$(`div=${names.client}`)).click();
  await (await browser.$(`span=${names.engagement}`)).click();
  await (await browser.$(`div=${names.scan}`)).click();
  await browser.$('input[aria-label="Search findings"]').waitForExist({ timeout: 10_000 });
}

// The number of rows the list shows, from its "{shown} of {total}" line (the list puts only the rows
// in view into the page).
export async function shownCount(browser) {
  const text = await browser.execute(
    () => document.querySelector('[data-testid="findings-shown-count"]')?.textContent ?? "",
  );
  const match = /^(\d+) of \d+$/.exec(text);
  return match ? Number(match[1]) : null;
}

// The ids of the finding rows in the page (those in view), in their order.
export const shownRowIds = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll("[data-finding-id]")].map((row) => row.dataset.findingId),
  );
