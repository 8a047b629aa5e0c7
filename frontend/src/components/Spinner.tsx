export function Spinner({ size = 20, color = "#1F7A8A" }: { size?: number; color?: string }) {
  const ring = Math.max(2, Math.round(size / 8));
  return (
    <span
      role="status"
      aria-label="Loading"
      style={{
        display: "inline-block",
        width: size,
        height: size,
        borderRadius: "50%",
        border: `${ring}px solid ${color}33`,
        borderTopColor: color,
        animation: "orvantaSpin 0.8s linear infinite",
        flexShrink: 0,
      }}
    />
  );
}
