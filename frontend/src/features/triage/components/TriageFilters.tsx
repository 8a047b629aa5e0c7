import { Button } from "../../../components/Button";
import { Input, inputClasses } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { navigationStore } from "../../../stores/navigationStore";
import { triageStatusTabs } from "./triageRules";

// The search field and the status tabs with their counts; both are kept in the navigation store.
export function TriageFilters({
  search,
  tab,
  counts,
}: {
  search: string;
  tab: string;
  counts: Record<string, number>;
}) {
  return (
    <>
      <Input
        type="search"
        aria-label="Search findings"
        value={search}
        placeholder="Search findings..."
        onChange={(event) => navigationStore.getState().setTriageSearchTerm(event.target.value)}
        className={cx(inputClasses, "max-w-100")}
      />
      <div role="tablist" className="flex gap-1 border-b border-line">
        {triageStatusTabs.map((t) => (
          <Button
            variant="bare"
            key={t.key}
            role="tab"
            aria-selected={tab === t.key}
            onClick={() => navigationStore.getState().setTriageStatusFilter(t.key)}
            className={cx(
              "bg-transparent border-0 border-b-2 py-2 px-3 text-body cursor-pointer",
              tab === t.key
                ? "border-accent text-fg font-semibold"
                : "border-transparent text-fg-secondary hover:text-fg",
            )}
          >
            {`${t.label} (${counts[t.key]})`}
          </Button>
        ))}
      </div>
    </>
  );
}
