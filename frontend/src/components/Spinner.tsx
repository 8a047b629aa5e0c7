// `color` is any CSS colour, usually a token: var(--color-fg).
export function Spinner({
  size = 20,
  color = "var(--color-accent)",
}: {
  size?: number;
  color?: string;
}) {
  const ring = Math.max(2, Math.round(size / 8));
  return (
    <span
      role="status"
      aria-label="Loading"
      className="inline-block rounded-[50%] shrink-0 animate-[orvantaSpin_0.8s_linear_infinite]"
      style={{
        width: size,
        height: size,
        border: `${ring}px solid color-mix(in srgb, ${color} 20%, transparent)`,
        borderTopColor: color,
      }}
    />
  );
}
