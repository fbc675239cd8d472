// The main window's live transcript and its mirror in local storage.
// Minimal until the transcript module lands: appends and mirrors.
import { readStoredJson, writeStoredJson } from "../platform/storage";
import { EchoDetector, echoDetector } from "./echo";
import type { TranscriptSegment } from "./segment";

export const LIVE_TRANSCRIPT_KEY = "kq4_live_transcript";

export function applyTranscript(
  list: TranscriptSegment[],
  segment: TranscriptSegment,
  now: number,
  _detector: EchoDetector = echoDetector,
): TranscriptSegment[] {
  const kept = list.filter((item) => !(item.isFinal === false && item.speaker === segment.speaker));
  if (segment.dropped) return kept.length === list.length ? list : kept;
  return [...kept, { ...segment, isFinal: segment.isFinal !== false, receivedAt: now }];
}

export function mirrorLiveTranscript(list: TranscriptSegment[]): boolean {
  return writeStoredJson(LIVE_TRANSCRIPT_KEY, list);
}

export function readLiveTranscript(): TranscriptSegment[] {
  return readStoredJson<TranscriptSegment[]>(LIVE_TRANSCRIPT_KEY, [], Array.isArray);
}
