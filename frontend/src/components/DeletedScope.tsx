import { EmptyState } from "./EmptyState";

export const clientDeletedText = "The client of this scan was deleted. Choose another scan.";
export const scanDeletedText = "This scan was deleted. Choose another scan.";

export function deletedScopeText(gone: "client" | "scan"): string {
  return gone === "client" ? clientDeletedText : scanDeletedText;
}

// In the place of a page whose subject (its client, engagement, scan or what they hold) was deleted
// since it was shown: one sentence that says so, and at most the choice of another scan.
export function DeletedSubject({
  text,
  onChooseScan,
}: {
  text: string;
  onChooseScan?: () => void;
}) {
  return (
    <EmptyState
      icon="🗑"
      title={text}
      action={onChooseScan ? { label: "Select Scan", onClick: onChooseScan } : undefined}
    />
  );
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
  return <DeletedSubject text={deletedScopeText(gone)} onChooseScan={onChooseScan} />;
}
