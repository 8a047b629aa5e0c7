import { EmptyState } from "./EmptyState";

export const clientDeletedText = "The client of this scan was deleted. Choose another scan.";
export const scanDeletedText = "This scan was deleted. Choose another scan.";

export function deletedScopeText(gone: "client" | "scan"): string {
  return gone === "client" ? clientDeletedText : scanDeletedText;
}

// In the place of a page whose scan, or the scan's client, was deleted since it was picked: it says
// so and offers only the choice of another scan.
export function DeletedScope({
  gone,
  onChooseScan,
}: {
  gone: "client" | "scan";
  onChooseScan: () => void;
}) {
  return (
    <EmptyState
      icon="🗑"
      title={deletedScopeText(gone)}
      action={{ label: "Select Scan", onClick: onChooseScan }}
    />
  );
}
