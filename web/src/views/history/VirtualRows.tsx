// Renders only the rows of a long list that are in view (plus a few either
// side), inside a scrolling element that may hold other content above them.
// Rows stay in list order in the document, so Tab walks them in order: a
// focused row scrolls into view and the rows after it are rendered.
import { useCallback, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";

/** What each rendered row must put on its outermost element. */
export interface RowPlace {
  "data-index": number;
  ref: (element: HTMLElement | null) => void;
  style: CSSProperties;
}

export interface VirtualRowsProps<T> {
  items: readonly T[];
  /** The element that scrolls (null until it is mounted); the rows may start below other content in it. */
  scrollElement: HTMLElement | null;
  itemKey: (item: T) => string | number;
  /** A row's height before it is measured, in pixels. */
  estimatedHeight: number;
  /** Space between rows, in pixels. */
  gap: number;
  children: (item: T, place: RowPlace) => ReactNode;
}

const OVERSCAN = 8;

export function VirtualRows<T>({ items, scrollElement, itemKey, estimatedHeight, gap, children }: VirtualRowsProps<T>) {
  const rows = useRef<HTMLDivElement>(null);
  // Where the rows begin inside the scrolling element.
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const first = rows.current;
    if (!scrollElement || !first) return;
    const top = first.getBoundingClientRect().top - scrollElement.getBoundingClientRect().top + scrollElement.scrollTop - scrollElement.clientTop;
    setOffset(Math.max(0, Math.round(top)));
  }, [scrollElement]);

  // A new key function makes the virtualizer place every row again: keep one per list.
  const latestItemKey = useRef(itemKey);
  latestItemKey.current = itemKey;
  const keyAt = useCallback((index: number) => latestItemKey.current(items[index]), [items]);

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollElement,
    estimateSize: () => estimatedHeight,
    getItemKey: keyAt,
    scrollMargin: offset,
    gap,
    overscan: OVERSCAN,
  });

  return (
    <div ref={rows} style={{ position: "relative", flexShrink: 0, height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) =>
        children(items[row.index], {
          "data-index": row.index,
          ref: virtualizer.measureElement,
          style: { position: "absolute", top: 0, left: 0, transform: `translateY(${row.start - offset}px)` },
        }),
      )}
    </div>
  );
}
