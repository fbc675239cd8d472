// The main window's live transcript and its mirror in local storage.
//
// Invariant: records are filed in the order they were heard, so `receivedAt`
// never decreases along the list. The echo sweep relies on it to stop early.
import { readStoredJson, writeStored } from "../platform/storage";
import { LIVE_TRANSCRIPT_KEY } from "../platform/storageKeys";
import { recordsToDraw } from "./bubbles";
import { EchoDetector, echoDetector } from "./echo";
import type { TranscriptSegment } from "./segment";

export const echoDropWindowMs = 12_000;

/** Records mirrored once the whole list no longer fits in local storage. */
export const MIRROR_TAIL_RECORDS = 300;

function clearsInterim(record: TranscriptSegment, segment: TranscriptSegment, placeAt: number): boolean {
  if (record.isFinal !== false || record.speaker !== segment.speaker) return false;
  // A final held back for the echo recheck leaves the interims that came after it.
  return segment.heardAt === undefined || (record.receivedAt ?? 0) <= placeAt;
}

/**
 * Adds one segment from the gate. Removes the speaker's interims; a dropped
 * segment does nothing else. A final playback segment also removes recent
 * microphone finals that turn out to echo it.
 */
export function applyTranscript(
  list: TranscriptSegment[],
  segment: TranscriptSegment,
  now: number,
  detector: EchoDetector = echoDetector,
): TranscriptSegment[] {
  const placeAt = segment.heardAt ?? now;
  let removed: Set<TranscriptSegment> | null = null;
  for (const record of list) {
    if (clearsInterim(record, segment, placeAt)) (removed ??= new Set()).add(record);
  }
  if (segment.dropped) {
    const gone = removed;
    return gone ? list.filter((record) => !gone.has(record)) : list;
  }

  if (segment.speaker === "Customer" && segment.isFinal !== false) {
    for (let i = list.length - 1; i >= 0; i--) {
      const record = list[i];
      if (record.receivedAt === undefined) continue;
      if (now - record.receivedAt > echoDropWindowMs) break;
      if (record.speaker === "Agent" && record.isFinal !== false && detector.isEcho(record.text, now, true)) {
        (removed ??= new Set()).add(record);
      }
    }
  }

  const { heardAt: _heardAt, dropped: _dropped, ...fields } = segment;
  const entry: TranscriptSegment = { ...fields, isFinal: segment.isFinal !== false, receivedAt: placeAt };
  let insertAt = list.length;
  while (insertAt > 0 && (list[insertAt - 1].receivedAt ?? -Infinity) > placeAt) insertAt--;

  const next = removed ? [] : list.slice(0, insertAt);
  if (removed) {
    for (let i = 0; i < insertAt; i++) if (!removed.has(list[i])) next.push(list[i]);
  }
  next.push(entry);
  for (let i = insertAt; i < list.length; i++) if (!removed?.has(list[i])) next.push(list[i]);
  return next;
}

// Records never change once filed, so each is serialized once.
const recordJson = new WeakMap<TranscriptSegment, string>();

function serialize(records: readonly TranscriptSegment[]): string {
  const parts = new Array<string>(records.length);
  for (let i = 0; i < records.length; i++) {
    const record = records[i];
    let json = recordJson.get(record);
    if (json === undefined) {
      json = JSON.stringify(record);
      recordJson.set(record, json);
    }
    parts[i] = json;
  }
  return `[${parts.join(",")}]`;
}

/**
 * Mirrors the records the other window draws (`recordsToDraw`), so a write costs
 * the same at minute 1 and minute 30. When storage refuses them (quota), the
 * refusal is reported once and the last MIRROR_TAIL_RECORDS records are mirrored
 * instead, so the other window keeps showing the latest bubbles; a shorter list
 * (a new session) tries again. Returns false when nothing could be stored.
 */
export class LiveTranscriptMirror {
  private refusedAtLength = Infinity;

  write(whole: readonly TranscriptSegment[]): boolean {
    const list = recordsToDraw(whole);
    if (list.length < this.refusedAtLength) {
      if (writeStored(LIVE_TRANSCRIPT_KEY, serialize(list))) {
        this.refusedAtLength = Infinity;
        return true;
      }
      this.refusedAtLength = list.length;
    }
    return writeStored(LIVE_TRANSCRIPT_KEY, serialize(list.slice(-MIRROR_TAIL_RECORDS)));
  }
}

const liveTranscriptMirror = new LiveTranscriptMirror();

export function mirrorLiveTranscript(list: readonly TranscriptSegment[]): boolean {
  return liveTranscriptMirror.write(list);
}

export function readLiveTranscript(): TranscriptSegment[] {
  return readStoredJson<TranscriptSegment[]>(LIVE_TRANSCRIPT_KEY, [], Array.isArray);
}
