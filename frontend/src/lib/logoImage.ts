import { downscaleImage } from "./downscaleImage";

// Logos (the firm's and each client's) are chosen as PNG or JPEG files of at most 5 MiB and stored
// as PNG data URLs shrunk to fit 450 × 225, which keeps them far below the back end's limit on the
// stored text.
export const logoFileTypes = "image/png,image/jpeg";
export const maxLogoFileBytes = 5 * 1024 * 1024;
export const logoBox = { width: 450, height: 225 } as const;

export type PreparedLogo =
  | { kind: "ready"; dataUrl: string }
  | { kind: "too-large" }
  // Unreadable, not an image, or the shrinking failed: the callers show one sentence for all.
  | { kind: "unusable" };

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("Failed to read file"));
    reader.readAsDataURL(file);
  });
}

// The size is checked before anything is read, so a huge file is refused at once.
export async function prepareLogo(file: Blob): Promise<PreparedLogo> {
  if (file.size > maxLogoFileBytes) return { kind: "too-large" };
  try {
    const source = await readFileAsDataUrl(file);
    return { kind: "ready", dataUrl: await downscaleImage(source, logoBox.width, logoBox.height) };
  } catch {
    return { kind: "unusable" };
  }
}
