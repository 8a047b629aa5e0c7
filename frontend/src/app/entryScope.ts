import { useShallow } from "zustand/react/shallow";
import { useTemplateStored } from "../features/reports/api/reports";
import { useStoredScope } from "../features/scans/api/scans";
import { areaSelectionOf, useNavigationStore } from "../stores/navigationStore";
import type { AreaSelection } from "../stores/navigationStore";
import { screenOf, type Gone, type Subject } from "./screens";

export interface EntryScope extends AreaSelection {
  // The subject of the page shown, none for a page about no client.
  subject: Subject | undefined;
  // What of it was deleted since the entry was made; null while all of it is stored.
  gone: Gone | null;
}

// The client, engagement and scan of the history entry shown, as they are stored now: those of its
// page's subject (with the template it works with), or on a page about no client those of the scan
// page shown last. The frame's top bar, its page area and the sidebar's context read this one scope.
export function useEntryScope(): EntryScope {
  const subject = screenOf(useNavigationStore((s) => s.currentPage.page))?.subject;
  const picked = useNavigationStore(
    useShallow((s) => (subject ? subject.of(s) : areaSelectionOf(s, s.contextArea))),
  );
  const template = useNavigationStore((s) => subject?.template?.(s) ?? null);
  const stored = useStoredScope(picked);
  const templateStored = useTemplateStored(template);
  let gone: Gone | null = stored.gone;
  if (gone === "scan" && picked.engagement !== null && stored.engagement === null)
    gone = "engagement";
  if (gone === null && !templateStored) gone = "template";
  return { ...stored, subject, gone };
}
