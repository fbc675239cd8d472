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

// The timer runs only while a window has started the clock and some words
// follow it: a window at rest wakes nobody 12 times a second.
function reconcile(): void {
  const wanted = starts > 0 && subscribers.size > 0;
  if (wanted && timer === undefined) {
    now = Date.now();
    timer = setInterval(tick, wordClockMs);
  } else if (!wanted && timer !== undefined) {
    clearInterval(timer);
    timer = undefined;
  }
}

/** Starts the clock for a window's lifetime; returns its stop. Nested starts share one timer. */
export function startWordClock(): () => void {
  starts += 1;
  reconcile();
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    starts -= 1;
    reconcile();
  };
}

/** The clock's last tick, epoch milliseconds (the current time while it is not ticking). */
export function readWordClock(): number {
  return timer === undefined ? Date.now() : now;
}

export function wordClockSubscriberCount(): number {
  return subscribers.size;
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  reconcile();
  return () => {
    subscribers.delete(notify);
    reconcile();
  };
}

/**
 * Re-renders the caller only when `select(now)` changes, so a line of text
 * updates when its highlighted word moves, not on every tick.
 */
export function useWordClock<T>(select: (now: number) => T): T {
  return useSyncExternalStore(subscribe, () => select(now));
}
