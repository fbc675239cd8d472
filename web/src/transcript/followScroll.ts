// Keeps a transcript area scrolled to its end while the user has not scrolled away.
import { useCallback, useEffect, useRef } from "react";

export const scrollStickPx = 12;

export function useFollowScroll<T>(content: T) {
  const areaRef = useRef<HTMLDivElement>(null);
  const follow = useRef(true);

  useEffect(() => {
    if (!follow.current) return;
    const frame = requestAnimationFrame(() => {
      const area = areaRef.current;
      if (area) area.scrollTop = area.scrollHeight;
    });
    return () => cancelAnimationFrame(frame);
  }, [content]);

  const onScroll = useCallback(() => {
    const area = areaRef.current;
    if (area) follow.current = area.scrollHeight - area.scrollTop - area.clientHeight <= scrollStickPx;
  }, []);

  return { areaRef, onScroll };
}
