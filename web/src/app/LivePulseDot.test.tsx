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
    // The ring's box reaches 7 pixels around the 8-pixel dot; a frame scales it.
    const sizes = pulseRings.map((ring) => (Number(/scale\((\d+\.\d+)\)/u.exec(ring.transform)?.[1]) * 22 - 8) / 2);
    const alphas = pulseRings.map((ring) => Number(ring.opacity));
    expect(sizes[0]).toBeCloseTo(0, 2);
    expect(alphas[0]).toBe(0.7);
    expect(sizes.every((size, i) => i === 0 || size > sizes[i - 1])).toBe(true);
    expect(alphas.every((alpha, i) => i === 0 || alpha < alphas[i - 1])).toBe(true);
    expect(sizes.at(-1)).toBeGreaterThan(6.9);
  });

  it("draws a frame every 1/16 of the 1.6 s and stops with the dot", () => {
    vi.useFakeTimers();
    const { container, unmount } = render(<LivePulseDot />);
    const ring = container.querySelector<HTMLSpanElement>(".live-dot-ring")!;
    const drawn = () => ({ transform: ring.style.transform, opacity: ring.style.opacity });
    act(() => vi.advanceTimersByTime((PULSE_MS / PULSE_FRAMES) * 8));
    expect(drawn()).toEqual(pulseRings[8]);
    act(() => vi.advanceTimersByTime(PULSE_MS));
    expect(drawn()).toEqual(pulseRings[8]);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  // A tick that changes the dot's shadow relays the title bar, and WebKit then
  // repaints the whole bar; a fixed-size ring that only scales and fades
  // repaints its own box.
  it("ticks by scaling and fading a ring of fixed size, nothing that relays the bar", () => {
    vi.useFakeTimers();
    const { container } = render(<LivePulseDot />);
    const dot = container.querySelector<HTMLSpanElement>(".live-dot")!;
    const ring = container.querySelector<HTMLSpanElement>(".live-dot-ring");
    act(() => vi.advanceTimersByTime(PULSE_MS * 1.5));
    expect(ring && Array.from(ring.style).sort()).toEqual(["opacity", "transform"]);
    expect(dot.getAttribute("style")).toBeNull();
  });
});
