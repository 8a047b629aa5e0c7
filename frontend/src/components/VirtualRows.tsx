import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

// Before the list has been measured (and where nothing is laid out) this much height is filled.
const assumedViewport = 1200;
const overscan = 8;

// A list of rows of one fixed height that puts into the page only the rows in view and a few
// beyond, so that a scan of ten thousand findings paints as fast as one of fifty.
export function VirtualRows<T>({
  items,
  rowHeight,
  render,
  className,
}: {
  items: T[];
  rowHeight: number;
  render: (item: T, index: number) => ReactNode;
  className?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(assumedViewport);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setViewport(element.clientHeight || assumedViewport);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);

  // A shorter list (new filters) may leave the old scroll position beyond its end.
  const maxTop = Math.max(0, items.length * rowHeight - viewport);
  const top = Math.min(scrollTop, maxTop);
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const last = Math.min(items.length, Math.ceil((top + viewport) / rowHeight) + overscan);

  return (
    <div
      ref={box}
      className={className}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div style={{ height: items.length * rowHeight, position: "relative" }}>
        <div style={{ transform: `translateY(${first * rowHeight}px)` }}>
          {items.slice(first, last).map((item, offset) => render(item, first + offset))}
        </div>
      </div>
    </div>
  );
}
