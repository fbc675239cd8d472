// The 80 ms display clock behind word highlighting. It lives outside React
// state so a tick re-renders only the words that subscribe, never the frame.
import { useSyncExternalStore } from "react";

export const wordClockMs = 80;

let now = Date.now();
let timer: ReturnType<typeof setInterval> | undefined;
let starts = 0;
const subscribers = new Set<() => void>();

function tick(): void {
  now = Date.now();
  for (const notify of subscribers) notify();
}

/** Starts the clock for a window's lifetime; returns its stop. Nested starts share one timer. */
export function startWordClock(): () => void {
  starts += 1;
  if (timer === undefined) {
    now = Date.now();
    timer = setInterval(tick, wordClockMs);
  }
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    starts -= 1;
    if (starts === 0 && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
}

/** The clock's last tick, epoch milliseconds. */
export function readWordClock(): number {
  return now;
}

export function wordClockSubscriberCount(): number {
  return subscribers.size;
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

/**
 * Re-renders the caller only when `select(now)` changes, so a line of text
 * updates when its highlighted word moves, not on every tick.
 */
export function useWordClock<T>(select: (now: number) => T): T {
  return useSyncExternalStore(subscribe, () => select(now));
}
