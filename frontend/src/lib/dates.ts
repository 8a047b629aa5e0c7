// Dates as the screens show them: instants in the user's own date format, the engagement's
// calendar dates as the date fields write them.

const calendarDate = /^(\d{4})-(\d{2})-(\d{2})$/;

// A date-only text (YYYY-MM-DD, what a date field gives) names a calendar day, not an instant: it is
// built as local midnight, so that no time zone west of UTC shows the day before. Any other text is an
// instant (RFC 3339) and shows as the local date of that instant. A text that is neither is shown as
// it is rather than as "Invalid Date".
export function formatLocalDate(text: string, locale?: string): string {
  return readShownDate(text)?.toLocaleDateString(locale) ?? text;
}

// The date a text names as the screens and report documents show it: a date-only text is local
// midnight of that day, any other text the instant it names; null when it names no date, a day
// that does not exist ("2026-02-31", which the Date constructor would roll over) included.
export function readShownDate(text: string): Date | null {
  const day = calendarDate.exec(text);
  const date = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(text);
  if (Number.isNaN(date.getTime())) return null;
  if (day && date.getDate() !== Number(day[3])) return null;
  return date;
}

// The day a text names as the date fields write it (YYYY-MM-DD), whatever the locale: a date-only
// text stays as stored, an instant is the local day it falls on, a text that names no date stays as
// it is.
export function formatCalendarDate(text: string): string {
  const date = readShownDate(text);
  if (!date) return text;
  const digits = (value: number, width: number) => String(value).padStart(width, "0");
  return `${digits(date.getFullYear(), 4)}-${digits(date.getMonth() + 1, 2)}-${digits(date.getDate(), 2)}`;
}

// An engagement's dates, "start → end" with "?" for a missing one, the same on every screen; none
// when neither is set.
export function dateSpan(start: string | null, end: string | null): string | null {
  if (!start && !end) return null;
  const shown = (date: string | null) => (date ? formatCalendarDate(date) : "?");
  return `${shown(start)} → ${shown(end)}`;
}
