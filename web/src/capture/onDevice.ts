// The on-device English recognizer as an engine: the switch into it, the feed
// of PCM per speaker, its captions, and the model's installed state.
import { errorText } from "../platform/bridge";
import { removeFillers } from "../transcript/fillers";
import type { Speaker, TranscriptSegment } from "../transcript/segment";
import type { OnDevicePort } from "./captureCore";
import { SPEAKERS, type CaptureSession } from "./captureSession";
import { boundedWait } from "./deps";
import { closeDrainMs, source } from "./liveStreaming";
import { ringText, type RingBlock } from "./pcm";

/** Where the model's download is: the panel is shown only with Developer settings unlocked. */
export const MODEL_DOWNLOAD_PATH = "Settings → Developer settings → Download local English backup";
export const MODEL_MISSING = `The local English backup model is not installed. Download it once while online: ${MODEL_DOWNLOAD_PATH}.`;
export const SWITCH_BY_REQUEST = "Switched to the local backup by request.";
const SESSION_ENDED = "The session has ended.";

interface CaptionPayload {
  speaker?: unknown;
  text?: unknown;
  isFinal?: unknown;
}

interface InstallStatus {
  state?: unknown;
  message?: unknown;
  percent?: unknown;
}

export class OnDeviceRecognizer {
  installed = false;
  /** The session whose recognizer runs, until the reply to its stop: its captions are filed there. */
  private owner: CaptureSession | null = null;

  constructor(private readonly core: OnDevicePort) {}

  /**
   * Starts the recognizer, then closes the live sockets (their last finals still come)
   * and replays the blocks of the rings that no live socket took, as they stood when
   * the switch began, so each block reaches one engine exactly once.
   * On failure the engine that ran before stays in charge.
   */
  switchIn(reason: string): Promise<void> {
    const { core } = this;
    const session = core.session;
    if (!session?.current) return Promise.reject(new Error(SESSION_ENDED));
    if (session.switching) return session.switching;
    // Once per session: the blocks it replayed are the recognizer's.
    if (core.onDeviceActive) return Promise.resolve();
    const previous = core.view.engineId;
    const unsent = (speaker: Speaker) => core.rings[speaker].filter((block) => !block.sent);
    const replay = { Agent: unsent("Agent"), Customer: unsent("Customer") };
    core.onDeviceActive = true;
    core.setEngineId("local");
    const run = async () => {
      try {
        if (!this.installed) throw new Error(MODEL_MISSING);
        await core.deps.invoke("start_local_transcription");
        this.owner = session;
        if (!session.current) throw new Error(SESSION_ENDED);
        // The service still sends its finals for the audio it has; new blocks go to the recognizer.
        void core.live.closeAll({ drain: true });
        for (const speaker of SPEAKERS) {
          for (const block of replay[speaker]) await this.feedBlock(speaker, block);
        }
        if (!session.current) throw new Error(SESSION_ENDED);
        core.setTranscriptionStatus(`${reason} Switched to local English transcription on this PC.`);
        core.toFrame(`${reason} Local English backup is now transcribing on this PC.`);
      } catch (error) {
        // A switch the stop overtook reports nothing: the stop has already reset the engine.
        if (session.current) {
          core.onDeviceActive = false;
          core.setEngineId(previous);
          const failure = `Transcription backup could not start: ${errorText(error)}`;
          core.setTranscriptionStatus(failure);
          const untranscribed = core.live.resumeAfterFailedSwitch();
          if (previous !== "deepgram" || untranscribed.length === 2) core.toFrame(`Transcription stopped: ${errorText(error)}`);
          else if (untranscribed.length === 1) core.toFrame(`${source(untranscribed[0])} audio is not being transcribed: ${errorText(error)}`);
          else core.toFrame(failure);
        }
        throw error;
      }
    };
    // Cleared after the assignment even when the switch fails before its first wait.
    session.switching = run().finally(() => {
      session.switching = null;
    });
    return session.switching;
  }

  /** "Switch to local now" in the developer panel; its failure is already on the status lines. */
  readonly switchByRequest = (): void => {
    this.switchIn(SWITCH_BY_REQUEST).catch(() => {});
  };

  /** A ring block to the recognizer: from here on it counts as sent. */
  feedBlock(speaker: Speaker, block: RingBlock): Promise<void> {
    block.sent = true;
    return this.feed(speaker, ringText(block));
  }

  /** One block, after every earlier block of the same speaker; none once the session's recognizer was told to end. */
  feed(speaker: Speaker, audioBase64: string): Promise<void> {
    const session = this.core.session;
    if (!session) return Promise.resolve();
    const next = session.feeds[speaker].then(async () => {
      if (session.recognizerEnded) return;
      try {
        await this.core.deps.invoke("feed_local_audio", { speaker, audioBase64 });
      } catch (error) {
        if (!session.closed) this.core.setTranscriptionStatus(`Local ${speaker.toLowerCase()} transcription failed: ${errorText(error)}`);
      }
    });
    session.feeds[speaker] = next;
    return next;
  }

  /**
   * Stop: the blocks still queued are fed, then the recognizer finishes each speaker's stream,
   * sends the last words as finals and ends, all within `waitMs`. Its captions, also late ones,
   * are filed into this session; feeds queued after the stop was sent are dropped, so the next
   * session's recognizer never gets them.
   */
  async end(session: CaptureSession | null, waitMs = closeDrainMs): Promise<void> {
    const bound = boundedWait(this.core.deps.clock, waitMs);
    if (session) {
      await Promise.race([Promise.all(SPEAKERS.map((speaker) => session.feeds[speaker])), bound.ended]);
      session.recognizerEnded = true;
    }
    const stopped = this.core.deps
      .invoke("stop_local_transcription")
      .catch(() => {})
      .then(() => {
        if (this.owner === session) this.owner = null;
      });
    await Promise.race([stopped, bound.ended]);
    bound.end();
  }

  caption(payload: unknown): void {
    const { speaker, text, isFinal } = (payload ?? {}) as CaptionPayload;
    if (speaker !== "Agent" && speaker !== "Customer") return;
    const final = isFinal === true;
    const raw = typeof text === "string" ? text : "";
    const cleaned = final ? removeFillers(raw) : raw;
    const segment: TranscriptSegment = {
      speaker,
      text: cleaned,
      at: this.core.deps.localTime(),
      quality: final ? "" : "Live · updating",
      isFinal: final,
      turnEnd: final,
      engine: "Local English",
    };
    // Captions belong to the recognizer's session, else the latest one; none while the next one is starting.
    const session = this.owner ?? this.core.session;
    if (!session) return;
    if (!cleaned.trim()) {
      // A blank final still clears the speaker's interim; a blank partial means nothing.
      if (final) session.handOver(segment, null);
      return;
    }
    session.handOver(segment, {
      failure: "Local transcript received but could not be saved: ",
      received: `${speaker} local English phrase received.`,
      captureLatencyMs: null,
      processingLatencyMs: null,
    });
  }

  async loadInstalled(): Promise<void> {
    try {
      this.installed = (await this.core.deps.invoke("local_asr_model_installed")) === true;
      this.core.update({ modelInstalled: this.installed });
      if (this.installed) this.core.update({ modelStatus: "Local English backup model is ready on this PC." });
    } catch {
      // The state stays as it was; the download button offers the model.
    }
  }

  installStatus(payload: unknown): void {
    const { state, message, percent } = (payload ?? {}) as InstallStatus;
    const text = typeof message === "string" ? message : "";
    const change: Parameters<OnDevicePort["update"]>[0] = { modelStatus: text };
    if (typeof percent === "number") change.modelPercent = percent;
    if (state === "ready") {
      this.installed = true;
      Object.assign(change, { modelInstalled: true, modelPercent: 100, modelDownloading: false });
    } else if (state === "error") {
      this.installed = false;
      Object.assign(change, { modelInstalled: false, modelDownloading: false, keyMessage: text });
    }
    this.core.update(change);
  }

  /** The button stays disabled from the press until the download reports ready or error. */
  readonly download = async (): Promise<void> => {
    if (this.installed || this.core.view.modelDownloading) return;
    this.core.update({ modelStatus: "Starting local model download…", modelDownloading: true });
    try {
      await this.core.deps.invoke("download_local_asr_model");
    } catch (error) {
      this.core.update({ modelStatus: `Could not start model download: ${errorText(error)}`, modelDownloading: false });
    }
  };
}
