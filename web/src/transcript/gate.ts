// The gate every transcript segment passes before the live transcript sees it.
import { EchoDetector, echoDetector } from "./echo";
import { isNoiseSegment } from "./noise";
import type { TranscriptSegment } from "./segment";

export const echoRecheckMs = 1_200;

export const NOISE_DISCARDED = "background noise or unclear words discarded.";
export const ECHO_DISCARDED = "speaker echo of the other party discarded.";

/** Saves an accepted final (while a call is open); its failures are its own business. */
export type SaveAction = () => unknown;

export interface SegmentGateOptions {
  /** The frame's `applyTranscript`, through the capture engine's `onTranscript`. */
  onTranscript: (segment: TranscriptSegment) => void;
  /** The capture engine's transcription status. */
  onStatus: (text: string) => void;
  /** `speakerLanguage("Agent")` as it stands when a final arrives. */
  expectedLanguage: () => string;
  detector?: EchoDetector;
  now?: () => number;
  /** The recheck timer and its cancellation. */
  schedule?: (run: () => void, delayMs: number) => unknown;
  cancel?: (handle: unknown) => void;
}

export interface AcceptSegment {
  (segment: TranscriptSegment, save: SaveAction): void;
  /** Decides every final held for its recheck now, and every later final as it comes (the session is stopping). */
  close(): void;
}

/**
 * Builds `acceptSegment`. Playback segments always pass and are noted for echo
 * detection; microphone segments are dropped as echo or noise, and a microphone
 * final passes only after a second echo test 1,200 ms later; when the session
 * stops, held finals are decided at once, so what was said last is not lost.
 *
 * A segment whose text is empty (silence, or cleaning removed every word) is not
 * shown or saved and says nothing: it only goes on as a dropped copy, which clears
 * its speaker's interim (a stale interim of the other party would block every later
 * suggestion). It is no playback text for the echo detector and no status.
 */
export function createSegmentGate(options: SegmentGateOptions): AcceptSegment {
  const detector = options.detector ?? echoDetector;
  const now = options.now ?? Date.now;
  const schedule = options.schedule ?? ((run, delayMs) => setTimeout(run, delayMs));
  const cancel = options.cancel ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  const { onTranscript, onStatus } = options;
  /** Held finals: the recheck timer and what it decides. */
  const pending = new Map<unknown, () => void>();
  let holding = true;

  const drop = (segment: TranscriptSegment, reason?: string) => {
    onTranscript({ ...segment, dropped: true });
    if (reason) onStatus(`Microphone: ${reason}`);
  };

  const accept = (segment: TranscriptSegment, save: SaveAction): void => {
    const final = segment.isFinal !== false;
    if (segment.text.trim() === "") return drop(segment);
    if (segment.speaker === "Customer") {
      detector.noteLoopback(segment.text, final, now());
      onTranscript(segment);
      if (final) save();
      return;
    }
    if (!final) {
      if (detector.isEcho(segment.text, now())) return drop(segment);
      return onTranscript(segment);
    }
    if (isNoiseSegment(segment, options.expectedLanguage())) return drop(segment, NOISE_DISCARDED);
    const heardAt = now();
    if (detector.isEcho(segment.text, heardAt)) return drop(segment, ECHO_DISCARDED);
    // Filed at the moment it was heard, ahead of anything that arrived during the wait.
    const held: TranscriptSegment = { ...segment, heardAt };
    const decide = () => {
      if (detector.isEcho(segment.text, now())) return drop(held, ECHO_DISCARDED);
      onTranscript(held);
      save();
    };
    if (!holding) return decide();
    const handle = schedule(() => {
      pending.delete(handle);
      decide();
    }, echoRecheckMs);
    pending.set(handle, decide);
  };
  return Object.assign(accept, {
    close(): void {
      holding = false;
      const held = [...pending];
      pending.clear();
      for (const [handle, decide] of held) {
        cancel(handle);
        decide();
      }
    },
  });
}
