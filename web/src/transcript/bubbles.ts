// Speech bubbles: consecutive segments of one speaker merged for display.
import type { WorkMode } from "../shared/types";
import type { TranscriptBubble, TranscriptSegment } from "./segment";

export const paragraphGapMs = 2_200;
export const longBubbleChars = 90;
export const visibleBubbles = 60;

/** Text that ends a sentence, allowing one closing quote or bracket. */
export const SENTENCE_END = /[.!?…]["')\]]?$/u;

/** A bubble's paragraphs: text split at blank lines, blank paragraphs dropped. */
export function splitParagraphs(text: string): string[] {
  return text.split(/\n{2,}/u).filter((paragraph) => paragraph.trim() !== "");
}

/** "Agent" for the microphone, "Customer:<speakerId>" for each playback speaker. */
export function speakerKey(segment: TranscriptSegment): string {
  return segment.speaker === "Agent" ? "Agent" : `Customer:${segment.speakerId ?? 0}`;
}

function join(bubble: TranscriptBubble, segment: TranscriptSegment): TranscriptBubble {
  const previous = bubble.text.trim();
  const received = segment.receivedAt ?? 0;
  const endsSentence = SENTENCE_END.test(previous);
  const paused = received > 0 && bubble.lastAt > 0 && received - bubble.lastAt >= paragraphGapMs;
  const longTurn = bubble.turnEnd === true && previous.length > longBubbleChars;
  const separator = endsSentence && (paused || longTurn) ? "\n\n" : " ";
  const bubbleQuality = bubble.quality ?? "";
  const joined: TranscriptBubble = {
    ...bubble,
    text: `${previous}${separator}${segment.text.trim()}`.trim(),
    isFinal: segment.isFinal,
    turnEnd: segment.turnEnd,
    quality: segment.isFinal === false || !bubbleQuality.startsWith("Low") ? segment.quality : bubbleQuality,
    engine: segment.engine || bubble.engine,
    lastAt: segment.receivedAt ?? bubble.lastAt,
    wordTimings: undefined,
  };
  if (separator === " " && bubble.wordTimings?.length && segment.wordTimings?.length) {
    joined.wordTimings = [...bubble.wordTimings, ...segment.wordTimings];
  }
  return joined;
}

export function mergeBubbles(list: readonly TranscriptSegment[]): TranscriptBubble[] {
  const bubbles: TranscriptBubble[] = [];
  let lastKey = "";
  for (const segment of list) {
    const key = speakerKey(segment);
    if (bubbles.length === 0 || key !== lastKey) {
      bubbles.push({ ...segment, lastAt: segment.receivedAt ?? 0 });
    } else {
      bubbles[bubbles.length - 1] = join(bubbles[bubbles.length - 1], segment);
    }
    lastKey = key;
  }
  return bubbles;
}

/**
 * The records that draw the last `visibleBubbles` bubbles and their labels as
 * the whole list does: from the start of one more bubble (so nothing earlier joins
 * the first drawn one), after the first record of each playback speaker heard
 * before it (their order numbers the speakers). Its length does not grow with the call.
 */
export function recordsToDraw(list: readonly TranscriptSegment[]): readonly TranscriptSegment[] {
  let start = list.length;
  let bubbles = 0;
  while (start > 0 && bubbles <= visibleBubbles) {
    const key = speakerKey(list[start - 1]);
    while (start > 0 && speakerKey(list[start - 1]) === key) start--;
    bubbles++;
  }
  if (start === 0) return list;
  const firsts: TranscriptSegment[] = [];
  const seen = new Set<number>();
  for (let i = 0; i < start; i++) {
    const record = list[i];
    const id = record.speakerId ?? 0;
    if (record.speaker === "Customer" && !seen.has(id)) {
      seen.add(id);
      firsts.push(record);
    }
  }
  return [...firsts, ...list.slice(start)];
}

/** "YOU"; the other party as "CUSTOMER"/"INTERVIEWER", numbered once several speakers were heard. */
export function speakerLabel(segment: TranscriptSegment, list: readonly TranscriptSegment[], workMode: WorkMode): string {
  if (segment.speaker === "Agent") return "YOU";
  const interview = workMode === "interview";
  const order: number[] = [];
  for (const record of list) {
    const id = record.speakerId ?? 0;
    if (record.speaker === "Customer" && !order.includes(id)) order.push(id);
  }
  if (order.length <= 1) return interview ? "INTERVIEWER" : "CUSTOMER";
  const position = order.indexOf(segment.speakerId ?? 0) + 1 || 1;
  return `${interview ? "INTERVIEWER" : "SPEAKER"} ${position}`;
}
