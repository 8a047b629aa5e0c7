import { afterEach, describe, expect, it } from "vitest";
import { dateSpan, formatCalendarDate, formatLocalDate } from "./dates";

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

describe("engagement dates", () => {
  afterEach(() => {
    process.env.TZ = zoneBefore;
  });

  it.each([
    { zone: "America/New_York", text: "2026-03-01", shown: "2026-03-01" },
    { zone: "Asia/Tokyo", text: "2025-12-31", shown: "2025-12-31" },
    { zone: "Asia/Tokyo", text: "0999-01-05", shown: "0999-01-05" },
    { zone: "America/New_York", text: "2026-03-01T02:00:00Z", shown: "2026-02-28" },
    { zone: "Asia/Tokyo", text: "2026-02-31", shown: "2026-02-31" },
    { zone: "Asia/Tokyo", text: "soon", shown: "soon" },
  ])("$text in $zone reads $shown", ({ zone, text, shown }) => {
    process.env.TZ = zone;
    expect(formatCalendarDate(text)).toBe(shown);
  });

  it.each([
    ["2026-03-01", "2026-03-31", "2026-03-01 → 2026-03-31"],
    [null, "2026-03-31", "? → 2026-03-31"],
    ["2026-03-01", null, "2026-03-01 → ?"],
    [null, null, null],
  ])("spans %s to %s as %s", (start, end, shown) => {
    expect(dateSpan(start, end)).toBe(shown);
  });
});
