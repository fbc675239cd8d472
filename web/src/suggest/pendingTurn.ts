// Turn detection: finds the other party's latest unanswered turn in the live
// transcript and describes it as one query.
import type { WorkMode } from "../shared/types";
import { mergeBubbles, speakerLabel } from "../transcript/bubbles";
import type { TranscriptSegment } from "../transcript/segment";

/** Words of the user that answer a turn; also the size of a user run that bounds one. */
export const answeredWordCount = 10;
/** Segments of the other party at most in one turn. */
export const maxTurnSegments = 8;
export const cleanTurnDelayMs = 650;
export const openTurnDelayMs = 1_150;

export interface PendingTurn {
  signature: string;
  /** The turn as sent to the model: the other party's words and any interrupted start of the user. */
  query: string;
  /** Only the other party's words, without labels or markers: what knowledge is selected on. */
  asked: string;
  cleanFinish: boolean;
}

const CLEAN_END = /[.!?]["')\]]?$/u;
const INTERRUPTED_START = "[Candidate started answering but was interrupted: ";

/**
 * A turn's text without the user's interrupted starts: the other party's words
 * of a live query put into the Response Coach field and asked again from there.
 */
export function withoutInterruptedStarts(query: string): string {
  return query
    .split("\n\n")
    .filter((part) => !(part.startsWith(INTERRUPTED_START) && part.endsWith("]")))
    .join("\n\n")
    .trim();
}

// One or more back-channel words of the other party ("Okay.", "Mm-hmm.", "Oh, got it."),
// nothing else and no question mark: the user is being heard out, nothing is asked.
const BACK_CHANNEL = "okay|ok|yeah|yep|yup|right|alright|all right|got it|gotcha|i see|oh|ah|m+-?hm+|uh-? ?huh|hm+";
const ACKNOWLEDGEMENT = new RegExp(`^(?:${BACK_CHANNEL})(?:[\\s,.!…]+(?:${BACK_CHANNEL}))*[\\s,.!…]*$`, "iu");

/** A short acknowledgement of the other party alone in a final: it neither starts nor revives a turn. */
export function isAcknowledgement(segment: TranscriptSegment): boolean {
  return segment.speaker === "Customer" && ACKNOWLEDGEMENT.test(segment.text.trim());
}

export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/u).length;
}

function isFinal(segment: TranscriptSegment): boolean {
  return segment.isFinal !== false && segment.text.trim() !== "";
}

/** True while an interim of the other party with words in it is showing. */
export function customerSpeaking(list: readonly TranscriptSegment[]): boolean {
  return list.some((segment) => segment.speaker === "Customer" && segment.isFinal === false && segment.text.trim() !== "");
}

/**
 * The first index of the turn that ends at `last`: walking back, a run of
 * consecutive user finals of 10 or more words in total ends the span before it
 * (an answer given as several short finals counts like one long final, also
 * when the other party acknowledged a piece of it), and the 8th segment of
 * the other party is the last one taken.
 */
function spanStart(finals: readonly TranscriptSegment[], last: number): number {
  let start = last;
  let customers = 0;
  let i = last;
  while (i >= 0) {
    if (finals[i].speaker === "Customer") {
      start = i;
      if (++customers === maxTurnSegments) break;
      i--;
      continue;
    }
    let runWords = 0;
    let runStart = i;
    while (runStart >= 0 && (finals[runStart].speaker === "Agent" || isAcknowledgement(finals[runStart]))) {
      if (finals[runStart].speaker === "Agent") runWords += wordCount(finals[runStart].text);
      runStart--;
    }
    if (runWords >= answeredWordCount) break;
    start = runStart + 1;
    i = runStart;
  }
  return start;
}

export function pendingTurn(list: readonly TranscriptSegment[], workMode: WorkMode): PendingTurn | null {
  const finals = list.filter(isFinal);
  let last = -1;
  for (let i = finals.length - 1; i >= 0; i--) {
    if (finals[i].speaker === "Customer" && !isAcknowledgement(finals[i])) {
      last = i;
      break;
    }
  }
  if (last < 0) return null;

  // Only the user's words answer; the other party's acknowledgements after the question do not.
  let answerWords = 0;
  for (let i = last + 1; i < finals.length; i++) if (finals[i].speaker === "Agent") answerWords += wordCount(finals[i].text);
  if (answerWords >= answeredWordCount) return null;

  const span = finals.slice(spanStart(finals, last), last + 1);
  const speakerIds = new Set(finals.filter((s) => s.speaker === "Customer").map((s) => s.speakerId ?? 0));
  const labelled = speakerIds.size > 1;
  const parts: string[] = [];
  for (const bubble of mergeBubbles(span)) {
    const text = bubble.text.trim();
    if (!text) continue;
    if (bubble.speaker === "Agent") {
      parts.push(`${INTERRUPTED_START}"${text}"]`);
    } else {
      parts.push(labelled ? `${speakerLabel(bubble, finals, workMode)}: ${text}` : text);
    }
  }
  const query = parts.join("\n\n").trim();
  if (!query) return null;

  const lastFinal = finals[last];
  // The signature leaves out the user's finals: a short one filed late (held for
  // the echo recheck, filed where it was heard) must not make a handled turn new.
  let customerPosition = 0;
  for (let i = 0; i < last; i++) if (finals[i].speaker === "Customer") customerPosition++;
  // Merged without the user's finals, so one filed late between two of the
  // other party's finals does not split their bubble and change the text.
  const asked = mergeBubbles(span.filter((s) => s.speaker === "Customer"))
    .map((bubble) => bubble.text.trim())
    .filter(Boolean)
    .join("\n\n");
  return {
    signature: `${customerPosition}:${lastFinal.receivedAt ?? 0}:${asked}`,
    query,
    asked,
    cleanFinish: lastFinal.turnEnd === true && CLEAN_END.test(lastFinal.text.trim()),
  };
}

export function turnDelayMs(turn: PendingTurn): number {
  return turn.cleanFinish ? cleanTurnDelayMs : openTurnDelayMs;
}
