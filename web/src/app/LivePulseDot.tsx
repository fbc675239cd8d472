// The title bar's live dot: a green ring grows from 0 to 7 pixels around it and
// fades, on the ease-out curve over 1.6 s, endlessly. A timer draws it 10 times
// a second: a CSS animation would run the page's rendering at the display rate
// for the whole session, and without GPU compositing each of those frames costs.
// The ring is a circle of the dot's colour at its widest that each frame scales
// and fades: a growing shadow would relay the title bar, and WebKit repaints
// the whole bar after that instead of the dot's surroundings.
import { useEffect, useRef } from "react";

export const PULSE_MS = 1600;
export const PULSE_FRAMES = 16;

/** CSS ease-out, cubic-bezier(0, 0, 0.58, 1): the progress reached at time fraction `t`. */
export function easeOut(t: number): number {
  const bezier = (s: number, p1: number, p2: number) => 3 * (1 - s) ** 2 * s * p1 + 3 * (1 - s) * s ** 2 * p2 + s ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 40; i += 1) {
    const middle = (low + high) / 2;
    if (bezier(middle, 0, 0.58) < t) low = middle;
    else high = middle;
  }
  return bezier((low + high) / 2, 0, 1);
}

const DOT_PX = 8;
const RING_REACH_PX = 7;
const RING_PX = DOT_PX + 2 * RING_REACH_PX;

export interface RingFrame {
  transform: string;
  opacity: string;
}

export const pulseRings: readonly RingFrame[] = Array.from({ length: PULSE_FRAMES }, (_, frame) => {
  const grown = easeOut(frame / PULSE_FRAMES);
  return {
    transform: `scale(${((DOT_PX + 2 * RING_REACH_PX * grown) / RING_PX).toFixed(4)})`,
    opacity: (0.7 * (1 - grown)).toFixed(3),
  };
});

export function LivePulseDot() {
  const ring = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    let frame = 0;
    const draw = () => {
      if (ring.current) Object.assign(ring.current.style, pulseRings[frame]);
      frame = (frame + 1) % PULSE_FRAMES;
    };
    draw();
    const timer = setInterval(draw, PULSE_MS / PULSE_FRAMES);
    return () => clearInterval(timer);
  }, []);
  return (
    <span className="live-dot" aria-hidden>
      <span ref={ring} className="live-dot-ring" />
    </span>
  );
}
