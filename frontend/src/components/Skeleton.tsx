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
      style={{
        width,
        height,
        borderRadius,
        background: "linear-gradient(90deg, #3A4F5C 25%, #4A6272 50%, #3A4F5C 75%)",
        backgroundSize: "600px 100%",
        animation: "orvantaShimmer 1.4s ease-in-out infinite",
      }}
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
        <td key={index} style={{ padding: "10px 12px", borderBottom: "1px solid #3A4F5C" }}>
          <SkeletonBar width={column.width} height={column.height ?? 14} />
        </td>
      ))}
    </tr>
  );
}
