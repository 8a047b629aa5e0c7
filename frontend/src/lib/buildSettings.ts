// Addresses fixed when the program is built (VITE_ORVANTA_WEBSITE, VITE_ORVANTA_SUPPORT_EMAIL).
const env = import.meta.env as Record<string, string | undefined>;

export const makerWebsite = (env.VITE_ORVANTA_WEBSITE ?? "https://orvanta-labs.example").replace(
  /\/+$/,
  "",
);
export const supportEmail = env.VITE_ORVANTA_SUPPORT_EMAIL ?? "support@orvanta-labs.example";

export const documentationUrl = `${makerWebsite}/docs`;
export const supportMailLink = `mailto:${supportEmail}`;
