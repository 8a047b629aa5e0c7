// Fits an image (given as a data URL) into the box and answers it as a PNG data URL. Images are
// never enlarged.
export function downscaleImage(
  source: string,
  maxWidth: number,
  maxHeight: number,
): Promise<string> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      settled = true;
      reject(new Error("Image processing timed out"));
    }, 10_000);
    const image = new Image();
    image.onerror = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      reject(new Error("Failed to load image. The file may be corrupt or not a supported format."));
    };
    image.onload = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      const scale = Math.min(maxWidth / image.width, maxHeight / image.height, 1);
      const width = Math.round(image.width * scale);
      const height = Math.round(image.height * scale);
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d");
      if (!context) {
        reject(new Error("Failed to create canvas context"));
        return;
      }
      context.drawImage(image, 0, 0, width, height);
      resolve(canvas.toDataURL("image/png"));
    };
    image.src = source;
  });
}
