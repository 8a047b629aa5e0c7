// Addresses fixed when the program is built (VITE_ORVANTA_WEBSITE, VITE_ORVANTA_SUPPORT_EMAIL).
const env = import.meta.env as Record<string, string | undefined>;

export const makerWebsite = (env.VITE_ORVANTA_WEBSITE ?? "https://orvanta-labs.example").replace(
  /\/+$/,
  "",
);
export const supportEmail = env.VITE_ORVANTA_SUPPORT_EMAIL ?? "support@orvanta-labs.example";

export const documentationUrl = `${makerWebsite}/docs`;
export const supportMailLink = `mailto:${supportEmail}`;

// Whether the program was built with an update endpoint and key (VITE_ORVANTA_UPDATES=1, set by
// the build). Without them the updater never finds anything, which the page says instead of
// claiming the version is the latest.
export const updatesConfigured = env.VITE_ORVANTA_UPDATES === "1";
