// Segment transcription: recorded chunks of each speaker uploaded, one at a
// time per speaker, to an OpenAI-compatible audio-transcription endpoint.
import { errorText } from "../platform/bridge";
import { AI_ENDPOINT_KEY, ENGINE_REASON_KEY } from "../platform/storageKeys";
import { GROQ_API_HOST, speakerLanguage } from "../transcript/preferences";
import type { Speaker } from "../transcript/segment";
import type { SegmentPort } from "./captureCore";
import type { CaptureSession, UploadTarget } from "./captureSession";
import type { KeyValueStore } from "./deps";
import { isNearSilentChannels, readWavChannels } from "./pcm";
import { chunkForm, languageNote, readChunkResult } from "./segmentRequest";

export const maxQueuedChunks = 4;
export const whisperRetryStepMs = 900;
/** An attempt that has not answered by then counts as failed and is retried. */
export const segmentAttemptTimeoutMs = 30_000;
const ATTEMPTS = 3;

export const NO_CHAT_KEY = "No saved Groq API key was found. Save it once under Settings → API connection.";

/** Host of the chat-completions endpoint the chat key belongs to. */
function chatKeyHost(storage: KeyValueStore): string {
  const endpoint = storage.read(AI_ENDPOINT_KEY);
  return (endpoint && hostOf(endpoint)) || GROQ_API_HOST;
}

function hostOf(url: string): string {
  try {
    return new URL(url.trim()).host.toLowerCase();
  } catch {
    return "";
  }
}

/** A refusal that ends the request at once: the endpoint gave a final answer. */
class Refused extends Error {
  constructor(readonly status: number, detail: string) {
    super(`Groq transcription returned ${detail}`);
  }
}

export class SegmentTranscription {
  private readonly counters: Record<Speaker, number> = { Agent: 0, Customer: 0 };

  constructor(private readonly core: SegmentPort) {}

  /** The key field, else what the keyring holds now (a key cleared since is not used). */
  private async chatKey(): Promise<string> {
    const typed = this.core.props.apiKey.trim();
    if (typed) return typed;
    const saved = String((await this.core.deps.invoke("get_api_key")) ?? "").trim();
    if (!saved) throw new Error(NO_CHAT_KEY);
    return saved;
  }

  /** The endpoint with the chat key, when the endpoint is on the key's own provider host. */
  private async target(): Promise<UploadTarget | null> {
    const endpoint = this.core.preferences.speechEndpoint.trim();
    if (!endpoint || hostOf(endpoint) !== chatKeyHost(this.core.deps.storage)) return null;
    try {
      return { endpoint, key: await this.chatKey() };
    } catch {
      return null;
    }
  }

  async available(): Promise<boolean> {
    return (await this.target()) !== null;
  }

  /** Enters segment transcription; the checked endpoint and key serve the rest of the session. */
  async switchIn(reason: string): Promise<boolean> {
    const { core } = this;
    const session = core.session;
    const target = await this.target();
    if (!target || !session?.current) return false;
    session.uploadTarget = target;
    // The service still sends its finals for the audio it has (as at Stop); the chunks
    // cover the audio from here on, and what no socket took is in the first chunk.
    void core.live.closeAll({ drain: true });
    core.recordFromRing();
    core.clearRings();
    core.streaming = false;
    core.onDeviceActive = false;
    core.segmentMode = true;
    core.setEngineId("groq");
    const text = `${reason} Using Groq Whisper backup (captions arrive about ${core.preferences.segmentSeconds} seconds after speech).`;
    core.deps.storage.write(ENGINE_REASON_KEY, text);
    core.setTranscriptionStatus(text);
    return true;
  }

  /**
   * A chunk of the running (or stopping) session: transcribed and filed into that session's
   * call, also when a newer session has started meanwhile.
   */
  queue(speaker: Speaker, chunk: Blob): void {
    const { core } = this;
    const session = core.session;
    if (!session) return;
    const queue = session.uploads[speaker];
    if (queue.pending >= maxQueuedChunks) {
      core.setTranscriptionStatus(`${speaker} queue is full (${maxQueuedChunks} pending). A segment was skipped to prevent growing delay.`);
      return;
    }
    queue.pending += 1;
    const lower = speaker.toLowerCase();
    const job = async () => {
      try {
        // The running session may have moved on to another engine; a stopping or stopped one finishes its chunks.
        if (session.current && !core.segmentMode) return;
        if (!session.replaced) {
          core.setTranscriptionStatus(`Transcribing ${lower} audio · ${queue.pending} queued…`);
          if (speaker === "Customer") core.setPlaybackStatus("Computer playback audio reached Groq; waiting for its transcript…");
        }
        await this.transcribe(session, speaker, chunk);
      } catch (error) {
        if (session.replaced) return;
        core.setTranscriptionStatus(`Automatic ${lower} transcription failed: ${errorText(error)}`);
        if (speaker === "Customer") core.setPlaybackStatus(`Computer playback transcription failed: ${errorText(error)}`);
        if (error instanceof Refused && (error.status === 401 || error.status === 403)) void this.leaveForOnDevice(error.message);
      } finally {
        queue.pending = Math.max(0, queue.pending - 1);
      }
    };
    queue.chain = queue.chain.then(job);
  }

  /** A refused key fails every later chunk too: hand the session to the on-device recognizer when it can take it. */
  private async leaveForOnDevice(reason: string): Promise<void> {
    const { core } = this;
    if (!core.segmentMode || !core.session?.current || !core.onDevice.installed) return;
    // Each speaker's audio not yet in a chunk goes to the recognizer before what follows.
    core.ringsFromChunksInProgress();
    core.segmentMode = false;
    core.streaming = true;
    try {
      await core.onDevice.switchIn(`${reason}.`);
    } catch {
      core.streaming = false;
      core.segmentMode = true;
      // What the recognizer did not take goes into the next chunk.
      core.recordFromRing();
      core.setEngineId("groq");
    }
  }

  private async transcribe(session: CaptureSession, speaker: Speaker, chunk: Blob): Promise<void> {
    const { core } = this;
    const { deps, preferences } = core;
    // The status lines belong to the session on screen: a reply for an earlier one is only filed.
    const say = (text: string) => {
      if (!session.replaced) core.setTranscriptionStatus(text);
    };
    const sayPlayback = (text: string) => {
      if (!session.replaced) core.setPlaybackStatus(text);
    };
    const target = session.uploadTarget;
    if (!target) throw new Error("Enter the Groq transcription endpoint first.");
    if (chunk.size === 0) return;
    if (await this.isNearSilent(chunk)) {
      say(`${speaker}: quiet segment skipped by silence detection.`);
      if (speaker === "Customer") {
        sayPlayback("Computer playback segment was below the speech threshold; no Customer transcript was sent.");
      }
      return;
    }
    const form = chunkForm(speaker, chunk, {
      model: preferences.speechModel,
      language: speakerLanguage(speaker, preferences),
      nowMs: deps.clock.now(),
    });
    if (core.callCenter) await session.ensureCall();
    const began = deps.clock.now();
    const body = await this.post(target, form);

    const result = readChunkResult(body);
    if (result.kind === "empty") {
      say(`${speaker}: no speech text returned for this segment.`);
      if (speaker === "Customer") {
        sayPlayback(`Groq received computer playback${languageNote(result.language)} but returned no words for this segment.`);
      }
      return;
    }
    if (result.kind === "non-speech") {
      say(`${speaker}: Groq marked this segment as mostly non-speech; likely invented text was discarded.`);
      if (speaker === "Customer") {
        sayPlayback(`Groq received playback${languageNote(result.language)} but classified it as non-speech; low-confidence text was discarded.`);
      }
      return;
    }
    this.counters[speaker] += 1;
    const count = this.counters[speaker];
    if (speaker === "Customer") {
      sayPlayback(
        `Groq detected ${result.language || "an unknown language"} and returned ${result.words} Customer word(s) from playback${result.quality ? " · low confidence" : ""}.`,
      );
    }
    session.handOver(
      { speaker, text: result.text, at: deps.localTime(), quality: result.quality, isFinal: true, turnEnd: true, engine: "Groq Whisper", language: result.language },
      {
        failure: "Transcript received but could not be saved: ",
        received: `${speaker} segment ${count} transcribed${result.quality ? " · short result, please review" : ""}.`,
        captureLatencyMs: preferences.segmentSeconds * 1000,
        processingLatencyMs: Math.round(deps.clock.now() - began),
      },
    );
  }

  /** Up to three attempts; 429, 5xx, no answer and time-outs are retried after 900 and 1,800 ms. */
  private async post({ endpoint, key }: UploadTarget, form: FormData): Promise<unknown> {
    const { clock } = this.core.deps;
    let detail = "";
    for (let attempt = 1; attempt <= ATTEMPTS; attempt += 1) {
      const controller = new AbortController();
      let timedOut = false;
      const timer = clock.setTimeout(() => {
        timedOut = true;
        controller.abort();
      }, segmentAttemptTimeoutMs);
      try {
        const response = await this.core.deps.fetch(endpoint, {
          method: "POST",
          headers: { Authorization: `Bearer ${key}` },
          body: form,
          signal: controller.signal,
        });
        if (response.ok) return await response.json();
        detail = `HTTP ${response.status}: ${(await response.text()).slice(0, 240)}`;
        if (response.status !== 429 && response.status < 500) throw new Refused(response.status, detail);
      } catch (error) {
        if (error instanceof Refused) throw error;
        detail = timedOut ? `no answer within ${segmentAttemptTimeoutMs / 1000} seconds` : error instanceof Error ? error.message : String(error);
      } finally {
        clock.clearTimeout(timer);
      }
      if (attempt < ATTEMPTS) await this.core.wait(whisperRetryStepMs * attempt);
    }
    throw new Error(`Transcription request failed after retries: ${detail || "network error"}`);
  }

  /** Judged on the WAV's own PCM; a chunk that is not such a file is never skipped. */
  private async isNearSilent(chunk: Blob): Promise<boolean> {
    if (!this.core.preferences.silenceDetection || chunk.size === 0) return false;
    const channels = readWavChannels(new Uint8Array(await chunk.arrayBuffer()));
    return channels !== null && isNearSilentChannels(channels);
  }
}
