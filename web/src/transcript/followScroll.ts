// Keeps a transcript area scrolled to its end while the user has not scrolled away.
import { useCallback, useEffect, useRef } from "react";

export const scrollStickPx = 12;

export function useFollowScroll<T>(content: T) {
  const areaRef = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  // Where this hook last scrolled to: its scroll event arrives a frame later,
  // perhaps after the content grew again, and must not read as the user's.
  const scrolledTo = useRef<number | null>(null);

  useEffect(() => {
    if (!follow.current) return;
    const frame = requestAnimationFrame(() => {
      const area = areaRef.current;
      if (!area) return;
      area.scrollTop = area.scrollHeight;
      scrolledTo.current = area.scrollTop;
    });
    return () => cancelAnimationFrame(frame);
  }, [content]);

  const onScroll = useCallback(() => {
    const area = areaRef.current;
    if (!area) return;
    const ours = area.scrollTop === scrolledTo.current;
    scrolledTo.current = null;
    follow.current = ours || area.scrollHeight - area.scrollTop - area.clientHeight <= scrollStickPx;
  }, []);

  return { areaRef, onScroll };
}
