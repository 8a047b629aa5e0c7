import { EmptyState } from "./EmptyState";

export const clientDeletedText = "The client of this scan was deleted. Choose another scan.";
export const scanDeletedText = "This scan was deleted. Choose another scan.";

export function deletedScopeText(gone: "client" | "scan"): string {
  return gone === "client" ? clientDeletedText : scanDeletedText;
}

// In the place of a page whose subject (its client, engagement, scan or what they hold) was deleted
// since it was shown: one sentence that says so, and at most the one way on (another scan, another
// template).
export function DeletedSubject({
  text,
  onChooseScan,
  onChangeTemplate,
}: {
  text: string;
  onChooseScan?: () => void;
  onChangeTemplate?: () => void;
}) {
  const action = onChangeTemplate
    ? { label: "Change Template", onClick: onChangeTemplate }
    : onChooseScan && { label: "Select Scan", onClick: onChooseScan };
  return <EmptyState icon="🗑" title={text} action={action} />;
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
