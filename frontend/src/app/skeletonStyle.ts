export const skeletonStyleId = "orvanta-skeleton-style";

// The shimmer of the skeleton placeholders lives in the bundle rather than the stylesheet; it is
// added once per document.
export function installSkeletonStyle(doc: Document): void {
  if (doc.getElementById(skeletonStyleId)) return;
  const style = doc.createElement("style");
  style.id = skeletonStyleId;
  style.textContent =
    "@keyframes orvantaShimmer { 0% { background-position: -600px 0; } 100% { background-position: 600px 0; } }";
  doc.head.appendChild(style);
}
