import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { easeOut, LivePulseDot, PULSE_FRAMES, PULSE_MS, pulseRings } from "./LivePulseDot";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("live pulse", () => {
  it("follows the ease-out curve: a ring from 0 to 7 pixels that fades", () => {
    expect([0, 0.25, 0.5, 1].map((t) => Number(easeOut(t).toFixed(3)))).toEqual([0, 0.378, 0.685, 1]);
    expect(pulseRings[0]).toBe("0 0 0 0.00px rgba(34, 195, 114, 0.700)");
    const sizes = pulseRings.map((ring) => Number(/ (\d+\.\d+)px/u.exec(ring)?.[1]));
    expect(sizes.every((size, i) => i === 0 || size > sizes[i - 1])).toBe(true);
    expect(sizes.at(-1)).toBeGreaterThan(6.9);
  });

  it("draws a frame every 1/16 of the 1.6 s and stops with the dot", () => {
    vi.useFakeTimers();
    const { container, unmount } = render(<LivePulseDot />);
    const dot = container.querySelector<HTMLSpanElement>(".live-dot")!;
    act(() => vi.advanceTimersByTime((PULSE_MS / PULSE_FRAMES) * 8));
    expect(dot.style.boxShadow).toBe(pulseRings[8]);
    act(() => vi.advanceTimersByTime(PULSE_MS));
    expect(dot.style.boxShadow).toBe(pulseRings[8]);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
