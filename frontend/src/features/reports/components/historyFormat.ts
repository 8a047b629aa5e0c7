// How the report history writes sizes and times.

export function formatReportSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

const generatedAtFormat = new Intl.DateTimeFormat("en-GB", {
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

// The local time of a saved report, as 5 Mar 2025, 14:07; the text itself when it is no time.
export function formatGeneratedAt(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : generatedAtFormat.format(date);
}

// "1 report", "2 reports".
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
