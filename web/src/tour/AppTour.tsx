// The guided overlay that points at the main window's controls one at a time.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import { readStoredFlag, writeStored } from "../platform/storage";
import { TUTORIAL_DISABLED_KEY } from "../platform/storageKeys";
import type { WorkMode } from "../shared/types";
import { cardPlacement, CARD_HEIGHT, CARD_WIDTH, SPOTLIGHT_PAD, stepsForMode, type TargetRect } from "./tourSteps";

export interface AppTourProps {
  mode: WorkMode;
  navigate: (view: string) => void;
  close: () => void;
}

const FIRST_LOOK_MS = 60;
const LOOK_EVERY_MS = 250;

function findTarget(target: string): HTMLElement | null {
  for (const element of document.querySelectorAll<HTMLElement>("[data-tour]")) {
    if (element.dataset.tour === target) return element;
  }
  return null;
}

function sameRect(a: TargetRect | null, b: TargetRect | null): boolean {
  return a === b || (!!a && !!b && a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom);
}

/** Follows the pointed control: shortly after a step opens, then on a timer and on every resize. */
function useTargetRect(target: string | undefined, stepKey: number): TargetRect | null {
  const [rect, setRect] = useState<TargetRect | null>(null);

  useEffect(() => {
    let scrolled = false;
    const locate = () => {
      const element = target ? findTarget(target) : null;
      if (!element) {
        setRect(null);
        return;
      }
      if (!scrolled) {
        scrolled = true;
        element.scrollIntoView?.({ block: "nearest", inline: "nearest", behavior: "smooth" });
      }
      const { left, top, right, bottom } = element.getBoundingClientRect();
      const next = { left, top, right, bottom };
      // Keeping the old object when nothing moved spares a render every 250 ms.
      setRect((was) => (sameRect(was, next) ? was : next));
    };
    let every: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      locate();
      every = setInterval(locate, LOOK_EVERY_MS);
    }, FIRST_LOOK_MS);
    window.addEventListener("resize", locate);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener("resize", locate);
    };
  }, [target, stepKey]);

  return rect;
}

function useWindowSize(): { width: number; height: number } {
  const read = () => ({ width: window.innerWidth, height: window.innerHeight });
  const [size, setSize] = useState(read);
  useEffect(() => {
    const onResize = () => setSize(read());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return size;
}

export function AppTour({ mode, navigate, close }: AppTourProps) {
  const steps = stepsForMode(mode);
  const [index, setIndex] = useState(0);
  const [optOut, setOptOut] = useState(() => readStoredFlag(TUTORIAL_DISABLED_KEY));
  const titleId = useId();
  const shown = Math.min(index, steps.length - 1);
  const step = steps[shown];
  const rect = useTargetRect(step.target, shown);
  const { width, height } = useWindowSize();

  // The frame may hand a new function on every render; only a step change navigates.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  useEffect(() => {
    if (step.view) navigateRef.current(step.view);
  }, [shown, step.view]);

  const finish = () => {
    writeStored(TUTORIAL_DISABLED_KEY, optOut ? "true" : "false");
    close();
  };

  // The card's drawn height: a step whose text wraps to more lines needs more room.
  const card = useRef<HTMLDivElement>(null);
  const [cardHeight, setCardHeight] = useState(CARD_HEIGHT);
  useLayoutEffect(() => {
    const drawn = card.current?.offsetHeight ?? 0;
    if (drawn > 0 && drawn !== cardHeight) setCardHeight(drawn);
  });

  const placement = cardPlacement(rect, width, height, cardHeight);
  const last = shown === steps.length - 1;

  return (
    <div className="tour-overlay">
      {rect ? (
        <div
          className="tour-spotlight"
          aria-hidden="true"
          style={{
            left: rect.left - SPOTLIGHT_PAD,
            top: rect.top - SPOTLIGHT_PAD,
            width: rect.right - rect.left + 2 * SPOTLIGHT_PAD,
            height: rect.bottom - rect.top + 2 * SPOTLIGHT_PAD,
          }}
        />
      ) : (
        <div className="tour-dim" aria-hidden="true" />
      )}
      <div
        ref={card}
        className="tour-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-side={placement.side}
        style={{ left: placement.left, top: placement.top, width: CARD_WIDTH, maxWidth: "calc(100vw - 24px)" }}
      >
        <div className="tour-card-head">
          <span className="eyebrow">{`APP TOUR · ${shown + 1} OF ${steps.length}`}</span>
          <button type="button" className="icon-button tour-close" aria-label="Close tour" onClick={finish}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <h2 id={titleId}>{step.title}</h2>
        <p>{step.text}</p>
        <div className="tour-dots" aria-hidden="true">
          {steps.map((_, i) => (
            <span key={i} className={i === shown ? "tour-dot current" : "tour-dot"} />
          ))}
        </div>
        <label className="tour-opt-out">
          <input type="checkbox" checked={optOut} onChange={(e) => setOptOut(e.target.checked)} />
          {" Don't show this tour when I open the app"}
        </label>
        <div className="tour-actions">
          {shown === 0 ? (
            <button type="button" className="secondary-button" onClick={finish}>
              Skip tour
            </button>
          ) : (
            <button type="button" className="secondary-button" onClick={() => setIndex(shown - 1)}>
              Back
            </button>
          )}
          {last ? (
            <button type="button" className="primary-button" onClick={finish}>
              Finish
            </button>
          ) : (
            <button type="button" className="primary-button" onClick={() => setIndex(shown + 1)}>
              Next
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
