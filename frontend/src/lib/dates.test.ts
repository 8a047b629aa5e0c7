import { afterEach, describe, expect, it } from "vitest";
import { formatLocalDate } from "./dates";

const zoneBefore = process.env.TZ;

describe("formatLocalDate", () => {
  afterEach(() => {
    process.env.TZ = zoneBefore;
  });

  // Node applies a change of TZ at once, so one run covers zones on both sides of UTC.
  const cases = [
    { zone: "America/New_York", text: "2026-03-01", shown: "01/03/2026" },
    { zone: "Asia/Tokyo", text: "2026-03-01", shown: "01/03/2026" },
    { zone: "America/New_York", text: "2026-01-01", shown: "01/01/2026" },
    { zone: "Asia/Tokyo", text: "2025-12-31", shown: "31/12/2025" },
    // An instant is shown as the local day it falls on.
    { zone: "America/New_York", text: "2026-03-01T02:00:00Z", shown: "28/02/2026" },
    { zone: "Asia/Tokyo", text: "2026-02-28T20:00:00Z", shown: "01/03/2026" },
    { zone: "Asia/Tokyo", text: "not a date", shown: "not a date" },
    { zone: "Asia/Tokyo", text: "2026-02-31", shown: "2026-02-31" },
  ];

  it.each(cases)("$text in $zone shows $shown", ({ zone, text, shown }) => {
    process.env.TZ = zone;
    expect(formatLocalDate(text, "en-GB")).toBe(shown);
  });
});
