export function SkeletonBar({
  width = "100%",
  height = 14,
  borderRadius = 4,
}: {
  width?: number | string;
  height?: number;
  borderRadius?: number;
}) {
  return (
    <div
      aria-hidden="true"
      className="bg-[linear-gradient(90deg,var(--color-line)_25%,var(--color-line-strong)_50%,var(--color-line)_75%)] bg-size-[600px_100%] animate-[orvantaShimmer_1.4s_ease-in-out_infinite]"
      style={{ width, height, borderRadius }}
    />
  );
}

export function SkeletonRow({
  columns,
}: {
  columns: { width: number | string; height?: number }[];
}) {
  return (
    <tr>
      {columns.map((column, index) => (
        <td key={index} className="py-2.5 px-3 border-b border-line">
          <SkeletonBar width={column.width} height={column.height ?? 14} />
        </td>
      ))}
    </tr>
  );
}
