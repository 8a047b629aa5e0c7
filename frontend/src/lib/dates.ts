// Dates as the screens show them, in the user's own date format.

const calendarDate = /^(\d{4})-(\d{2})-(\d{2})$/;

// A date-only text (YYYY-MM-DD, what a date field gives) names a calendar day, not an instant: it is
// built as local midnight, so that no time zone west of UTC shows the day before. Any other text is an
// instant (RFC 3339) and shows as the local date of that instant. A text that is neither is shown as
// it is rather than as "Invalid Date".
export function formatLocalDate(text: string, locale?: string): string {
  const day = calendarDate.exec(text);
  const date = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString(locale);
}
