import { Fragment } from "react";
import { Button } from "./Button";

// The trail above a page: every step but the last leads back to its page.
export interface Crumb {
  label: string;
  onClick?: () => void;
}

// Each step keeps a short name whole and cuts a long one; the page's own name takes what is left.
const step =
  "shrink-0 max-w-50 truncate bg-transparent border-none p-0 text-fg-secondary cursor-pointer hover:text-fg";

export function Breadcrumb({ items }: { items: Crumb[] }) {
  return (
    <nav
      aria-label="Breadcrumb"
      className="flex items-center gap-2 text-body min-w-0 max-w-full overflow-hidden"
    >
      {items.map((item, index) => (
        <Fragment key={index}>
          {index > 0 && <span className="text-fg-muted shrink-0">/</span>}
          {item.onClick ? (
            <Button variant="bare" className={step} onClick={item.onClick}>
              {item.label}
            </Button>
          ) : (
            <span className="min-w-0 text-fg overflow-hidden text-ellipsis whitespace-nowrap">
              {item.label}
            </span>
          )}
        </Fragment>
      ))}
    </nav>
  );
}
