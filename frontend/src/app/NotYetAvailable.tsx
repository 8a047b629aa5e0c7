import { EmptyState } from "../components/EmptyState";
import type { ScreenProps } from "./screens";

// The screens behind most keys arrive with later versions; until then the frame says so plainly
// instead of showing a screen that does nothing.
export function NotYetAvailable({ title }: ScreenProps) {
  return (
    <EmptyState
      icon="◔"
      title={`${title} is not available yet`}
      subtitle="This screen is part of a coming version of OrvantaReport."
    />
  );
}
