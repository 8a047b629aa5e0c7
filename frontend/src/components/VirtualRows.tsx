import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

// Before the list has been measured (and where nothing is laid out) this much height is filled.
const assumedViewport = 1200;
const overscan = 8;

// A list of rows of one fixed height that puts into the page only the rows in view and a few
// beyond, so that a scan of ten thousand findings paints as fast as one of fifty. A `header` stays
// at the top of the scrolling box, above the rows, so that its columns and theirs share the width
// the scroll bar leaves.
export function VirtualRows<T>({
  items,
  rowHeight,
  render,
  className,
  header,
}: {
  items: T[];
  rowHeight: number;
  render: (item: T, index: number) => ReactNode;
  className?: string;
  header?: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(assumedViewport);
  const [headerHeight, setHeaderHeight] = useState(0);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => {
      setViewport(element.clientHeight || assumedViewport);
      setHeaderHeight(head.current?.offsetHeight ?? 0);
    };
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);

  // A shorter list (new filters) may leave the old scroll position beyond its end.
  const maxTop = Math.max(0, headerHeight + items.length * rowHeight - viewport);
  const top = Math.max(0, Math.min(scrollTop, maxTop) - headerHeight);
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const last = Math.min(items.length, Math.ceil((top + viewport) / rowHeight) + overscan);

  return (
    <div
      ref={box}
      className={className}
      // A row that takes the focus is scrolled clear of the header.
      style={headerHeight > 0 ? { scrollPaddingTop: headerHeight } : undefined}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      {header !== undefined && (
        <div ref={head} className="sticky top-0 z-10">
          {header}
        </div>
      )}
      <div style={{ height: items.length * rowHeight, position: "relative" }}>
        <div style={{ transform: `translateY(${first * rowHeight}px)` }}>
          {items.slice(first, last).map((item, offset) => render(item, first + offset))}
        </div>
      </div>
    </div>
  );
}
