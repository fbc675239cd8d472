// One session of the capture engine: its call record, its held microphone
// finals, its on-device switch and its feed and upload chains. Work begun for
// a session keeps a reference to it, so whatever arrives later is filed into
// the call it was heard in, never into the session that happens to run then.
import { errorText, plainErrorText } from "../platform/bridge";
import { createSegmentGate, type AcceptSegment } from "../transcript/gate";
import { speakerLanguage } from "../transcript/preferences";
import type { Speaker, TranscriptSegment } from "../transcript/segment";
import type { SessionPort } from "./captureCore";

export const SPEAKERS: readonly Speaker[] = ["Agent", "Customer"];

/** How a hand-over's save reports. */
export interface SaveTexts {
  failure: string;
  received: string;
  captureLatencyMs: number | null;
  processingLatencyMs: number | null;
}

/** One speaker's segment uploads: serial, at most a few waiting. */
export interface UploadQueue {
  chain: Promise<void>;
  pending: number;
}

/** Where this session's chunks go and the key they carry, fixed once the host was checked. */
export interface UploadTarget {
  endpoint: string;
  key: string;
}

export class CaptureSession {
  /** Stop has begun (or the start failed): no record is created any more, held finals are decided. */
  closed = false;
  callId: number | null = null;
  callStart = 0;
  private creation: Promise<number | null> | null = null;
  /** Why the call record could not be created, until a later try creates it. */
  private creationFailure: string | null = null;
  /** The switch to the on-device recognizer in flight. */
  switching: Promise<void> | null = null;
  /** Speakers whose live socket this session is reconnecting. */
  readonly reconnecting = new Set<Speaker>();
  readonly feeds: Record<Speaker, Promise<void>> = { Agent: Promise.resolve(), Customer: Promise.resolve() };
  /** Stop told the recognizer to end: this session feeds it nothing more. */
  recognizerEnded = false;
  readonly uploads: Record<Speaker, UploadQueue> = {
    Agent: { chain: Promise.resolve(), pending: 0 },
    Customer: { chain: Promise.resolve(), pending: 0 },
  };
  /** Set when the session enters segment transcription. */
  uploadTarget: UploadTarget | null = null;
  private readonly gate: AcceptSegment;

  constructor(private readonly core: SessionPort) {
    const { deps } = core;
    this.gate = createSegmentGate({
      onTranscript: (segment) => core.props.onTranscript(segment),
      onStatus: (text) => core.setTranscriptionStatus(text),
      expectedLanguage: () => speakerLanguage("Agent", core.preferences),
      now: () => deps.clock.now(),
      schedule: (run, ms) => deps.clock.setTimeout(run, ms),
      cancel: (handle) => deps.clock.clearTimeout(handle),
    });
  }

  /** The session the engine runs now (not stopping, not replaced by a newer one). */
  get current(): boolean {
    return this.core.session === this && !this.closed;
  }

  /** A newer session has started: this one's late results go into its call only. */
  get replaced(): boolean {
    return this.core.session !== this;
  }

  /** The call id; created once, and never once the session is closing. */
  ensureCall(): Promise<number | null> {
    if (this.callId !== null) return Promise.resolve(this.callId);
    if (this.creation) return this.creation;
    const { core } = this;
    const { companyId } = core.props;
    if (this.closed || !core.callCenter || (companyId !== null && companyId <= 0)) return Promise.resolve(null);
    const creation = (async () => {
      try {
        const record = (await (companyId === null
          ? core.deps.invoke("create_random_call", { mode: "sales" })
          : core.deps.invoke("create_call", { companyId, mode: "sales" }))) as { id: number };
        this.callId = record.id;
        this.callStart = core.deps.clock.now();
        this.creationFailure = null;
        return record.id;
      } catch (error) {
        this.creationFailure = plainErrorText(error);
        core.update({ setupStatus: `Call history is unavailable: ${errorText(error)}` });
        return null;
      } finally {
        this.creation = null;
      }
    })();
    this.creation = creation;
    return creation;
  }

  /**
   * Passes a segment through the gate and saves an accepted final against this
   * session's call. Once a newer session runs, a final goes straight into this
   * call: the transcript on screen and the echo memory belong to the newer one.
   */
  handOver(segment: TranscriptSegment, texts: SaveTexts | null): void {
    if (this.replaced) {
      if (texts && segment.isFinal !== false && segment.text.trim()) void this.save(segment, texts);
      return;
    }
    this.gate(segment, () => {
      if (!texts) return;
      void this.save(segment, texts);
      this.core.setTranscriptionStatus(texts.received);
    });
  }

  /** A final heard while the call record is still being created waits for it. */
  private async save(segment: TranscriptSegment, texts: SaveTexts): Promise<void> {
    const { core } = this;
    const callId = await this.ensureCall();
    if (callId === null) return;
    await core.deps
      .invoke("save_transcript_segment", {
        callId,
        speaker: segment.speaker,
        timestampMs: core.deps.clock.now() - this.callStart,
        text: segment.text,
        captureLatencyMs: texts.captureLatencyMs,
        processingLatencyMs: texts.processingLatencyMs,
      })
      .catch((error: unknown) => {
        // The status lines belong to the session on screen: a newer one's is not told of this call.
        if (!this.replaced) core.setTranscriptionStatus(`${texts.failure}${errorText(error)}`);
      });
  }

  /** Stop begins: finals held for their echo recheck are decided now, later ones as they come. */
  close(): void {
    this.closed = true;
    this.gate.close();
  }

  /**
   * Finishes the call (a creation still in flight first): whether there was one,
   * and why it could not be closed, or, without one, why it could not be created.
   */
  async finish(): Promise<{ hadCall: boolean; failure: string | null }> {
    this.close();
    if (this.creation) await this.creation;
    if (this.callId === null) return { hadCall: false, failure: this.creationFailure };
    return this.core.deps.invoke("finish_call", { callId: this.callId, outcome: "" }).then(
      () => ({ hadCall: true, failure: null }),
      (error: unknown) => ({ hadCall: true, failure: plainErrorText(error) }),
    );
  }
}
