import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startWordClock, useWordClock, wordClockMs } from "./wordClock";

function Clock({ onRender }: { onRender: (now: number) => void }) {
  const now = useWordClock((value) => value);
  onRender(now);
  return null;
}

describe("word clock", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("ticks only while a window has started it and some words follow it", () => {
    const renders: number[] = [];
    const stop = startWordClock();
    expect(vi.getTimerCount()).toBe(0); // started, nobody follows: no timer

    const view = render(<Clock onRender={(now) => renders.push(now)} />);
    expect(vi.getTimerCount()).toBe(1);
    const first = renders[renders.length - 1];
    act(() => vi.advanceTimersByTime(wordClockMs * 3));
    expect(renders[renders.length - 1] - first).toBe(wordClockMs * 3);

    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
    render(<Clock onRender={() => {}} />).unmount();
    stop();
    stop(); // a second stop changes nothing
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a follower without a started clock never wakes the page", () => {
    const view = render(<Clock onRender={() => {}} />);
    expect(vi.getTimerCount()).toBe(0);
    view.unmount();
  });
});
