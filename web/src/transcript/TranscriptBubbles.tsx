// The live transcript as chat rows, shared by the Vadu Zidaz window and the
// dashboard: consecutive segments of a speaker merged into one bubble.
import { memo, useMemo } from "react";
import type { WorkMode } from "../shared/types";
import { readWordClock, useWordClock } from "../shared/wordClock";
import { mergeBubbles, recordsToDraw, speakerLabel, splitParagraphs, visibleBubbles } from "./bubbles";
import { KaraokeText } from "./KaraokeText";
import type { TranscriptBubble, TranscriptSegment, WordTiming } from "./segment";
import { useFollowScroll } from "./followScroll";

/** The timings KaraokeText highlights: none for an untimed bubble or one of several paragraphs. */
function highlightedTimings(bubble: TranscriptBubble): WordTiming[] {
  const timings = bubble.wordTimings ?? [];
  if (timings.length === 0) return timings;
  return splitParagraphs(bubble.text).length > 1 ? [] : timings;
}

/** Which timed words the clock lights up. */
function liveWords(timings: WordTiming[], now: number): string {
  let lit = "";
  timings.forEach((timing, index) => {
    if (now >= timing.startAt && now <= timing.endAt) lit += `${index},`;
  });
  return lit;
}

const sameTiming = (a: WordTiming, b: WordTiming) => a.word === b.word && a.startAt === b.startAt && a.endAt === b.endAt;

/** Whether two bubbles draw the same words: the floating window gets every record as a new object at each re-read. */
function sameWords({ bubble: a }: { bubble: TranscriptBubble }, { bubble: b }: { bubble: TranscriptBubble }): boolean {
  if (a === b) return true;
  const x = a.wordTimings ?? [];
  const y = b.wordTimings ?? [];
  return a.text === b.text && a.isFinal === b.isFinal && x.length === y.length && x.every((timing, i) => sameTiming(timing, y[i]));
}

/** The bubble's words; only this part follows the word clock, and only when its highlight moves. */
const BubbleText = memo(function BubbleText({ bubble }: { bubble: TranscriptBubble }) {
  const timings = useMemo(() => highlightedTimings(bubble), [bubble]);
  useWordClock((now) => liveWords(timings, now));
  return <KaraokeText bubble={bubble} now={readWordClock()} />;
}, sameWords);

interface TranscriptBubblesProps {
  segments: TranscriptSegment[];
  mode: WorkMode;
  emptyText: string;
  className: string;
  label?: string;
}

export function TranscriptBubbles({ segments, mode, emptyText, className, label }: TranscriptBubblesProps) {
  const { areaRef, onScroll } = useFollowScroll(segments);
  const records = useMemo(() => recordsToDraw(segments), [segments]);
  const bubbles = useMemo(() => mergeBubbles(records), [records]);
  const shown = bubbles.slice(-visibleBubbles);
  return (
    <div className={className} ref={areaRef} onScroll={onScroll} role="log" aria-label={label}>
      {shown.length === 0 ? (
        <p className="empty-list">{emptyText}</p>
      ) : (
        shown.map((bubble, index) => (
          <div
            key={bubbles.length - shown.length + index}
            className={`coach-chat-row ${bubble.speaker === "Customer" ? "customer" : "agent"}`}
          >
            <div className="coach-chat-bubble">
              <div className="bubble-meta">
                <strong>{speakerLabel(bubble, records, mode)}</strong>
                <span>{bubble.at}</span>
                {bubble.quality ? <span className="bubble-quality">{bubble.quality}</span> : null}
              </div>
              <BubbleText bubble={bubble} />
            </div>
          </div>
        ))
      )}
    </div>
  );
}
