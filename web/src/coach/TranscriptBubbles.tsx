// The live transcript as chat rows, shared by the Vadu Zidaz window and the
// dashboard. One row per segment for now: merging of consecutive segments and
// diarized speaker numbering come with the transcript module.
import { memo } from "react";
import type { WorkMode } from "../shared/types";
import { useWordClock } from "../app/wordClock";
import type { TranscriptSegment, WordTiming } from "../transcript/segment";
import { visibleBubbles } from "./liveChannel";
import { useFollowScroll } from "./followScroll";

function speakerText(segment: TranscriptSegment, mode: WorkMode): string {
  if (segment.speaker !== "Customer") return "YOU";
  return mode === "interview" ? "INTERVIEWER" : "CUSTOMER";
}

function spokenWordIndex(timings: WordTiming[] | undefined, now: number): number {
  if (!timings) return -1;
  return timings.findIndex((timing) => timing.startAt <= now && now < timing.endAt);
}

/** The bubble's text; only this part follows the word clock. */
const BubbleText = memo(function BubbleText({ segment }: { segment: TranscriptSegment }) {
  const timings = segment.wordTimings;
  const spoken = useWordClock((now) => spokenWordIndex(timings, now));
  if (!timings || timings.length === 0) return <span className="bubble-text">{segment.text}</span>;
  return (
    <span className="bubble-text">
      {timings.map((timing, index) => (
        <span key={index} className={index === spoken ? "karaoke-word spoken" : "karaoke-word"}>
          {index > 0 ? " " : ""}
          {timing.word}
        </span>
      ))}
    </span>
  );
});

interface TranscriptBubblesProps {
  segments: TranscriptSegment[];
  mode: WorkMode;
  emptyText: string;
  className: string;
  label?: string;
}

export function TranscriptBubbles({ segments, mode, emptyText, className, label }: TranscriptBubblesProps) {
  const { areaRef, onScroll } = useFollowScroll(segments);
  const shown = segments.slice(-visibleBubbles);
  return (
    <div className={className} ref={areaRef} onScroll={onScroll} role="log" aria-label={label}>
      {shown.length === 0 ? (
        <p className="empty-list">{emptyText}</p>
      ) : (
        shown.map((segment, index) => (
          <div
            key={segments.length - shown.length + index}
            className={`coach-chat-row ${segment.speaker === "Customer" ? "customer" : "agent"}`}
          >
            <div className="coach-chat-bubble">
              <div className="bubble-meta">
                <strong>{speakerText(segment, mode)}</strong>
                <span>{segment.at}</span>
                {segment.quality ? <span className="bubble-quality">{segment.quality}</span> : null}
              </div>
              <BubbleText segment={segment} />
            </div>
          </div>
        ))
      )}
    </div>
  );
}
