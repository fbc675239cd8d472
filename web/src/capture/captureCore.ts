// The capture engine without React: the microphone, both speakers' PCM, the
// playback events, the call record, and the order in which a session starts
// and stops. The three transcription engines live beside it.
import { errorText, plainErrorText } from "../platform/bridge";
import { ENGINE_REASON_KEY, INTERVIEW_KEYS } from "../platform/storageKeys";
import type { WorkMode } from "../shared/types";
import type { TranscriptionPreferences } from "../transcript/preferences";
import type { Speaker, TranscriptSegment } from "../transcript/segment";
import { createStore } from "../state/store";
import type { AudioInput, AudioLevels, MicPermission, PlaybackFormat } from "../transcript/settings/AudioDevicePanels";
import type { EngineId } from "../transcript/settings/TranscriptionPanels";
import { CaptureSession, SPEAKERS } from "./captureSession";
import { boundedWait, type CaptureDeps, type MicCapture } from "./deps";
import { LiveStreaming, closeDrainMs } from "./liveStreaming";
import { MODEL_DOWNLOAD_PATH, OnDeviceRecognizer } from "./onDevice";
import { base64ToBytes, wavFile, ringText, type RingBlock } from "./pcm";
import { SegmentTranscription } from "./segmentTranscription";

export const pcmRingChunks = 35;
export const levelResetMs = 700;
const LEVEL_TICK_MS = 250;
/** The native capture's last status, once its teardown has handed over everything it had. */
const PLAYBACK_STOPPED = "Computer audio capture stopped.";

const LOOPBACK_INPUT = [/stereo\s*mix/iu, /loopback/iu, /what\s*u\s*hear/iu, /wave\s*out/iu, /output\s*monitor/iu, /speaker\s*monitor/iu];

export const NO_DEEPGRAM_KEY = "No Deepgram key is saved.";

/**
 * Why a start found no engine: the live service's reason, that neither backup
 * is ready, and where each is set up.
 */
export function noEngineAtStart(reason: string): string {
  return (
    `${reason} No backup is ready either: Groq Whisper needs a saved Groq key, and the local English backup model is not installed. ` +
    `Add a key with Settings → Open Setup Wizard, or download the model once while online: ${MODEL_DOWNLOAD_PATH}.`
  );
}

export const NOT_READY_TO_START = noEngineAtStart(NO_DEEPGRAM_KEY);

/** What the frame hands the engine (the session references aside). */
export interface CoreProps {
  apiKey: string;
  companyId: number | null;
  workMode: WorkMode;
  onTranscript(segment: TranscriptSegment): void;
  onCallFinished(): void;
  onTranscriptionStatus(status: string): void;
}

/** Everything the panels show. */
export interface CaptureSnapshot {
  devices: AudioInput[];
  selectedMic: string;
  micPermission: MicPermission;
  micActive: boolean;
  playbackActive: boolean;
  playbackFormat: PlaybackFormat | null;
  setupStatus: string;
  playbackStatus: string;
  transcriptionStatus: string;
  engineId: EngineId;
  sessionRunning: boolean;
  deepgramKey: string;
  deepgramKeySaved: boolean;
  keyMessage: string;
  testResult: string;
  modelInstalled: boolean;
  modelPercent: number;
  modelStatus: string;
  modelDownloading: boolean;
}

export class CaptureCore {
  readonly live: LiveStreaming;
  readonly segments: SegmentTranscription;
  readonly onDevice: OnDeviceRecognizer;

  props: CoreProps = {
    apiKey: "",
    companyId: null,
    workMode: "call-center",
    onTranscript: () => {},
    onCallFinished: () => {},
    onTranscriptionStatus: () => {},
  };
  preferences!: TranscriptionPreferences;

  streaming = false;
  onDeviceActive = false;
  segmentMode = false;
  /** The latest session, also while and after it stops; null from the next start's first step. */
  session: CaptureSession | null = null;
  speechKey = "";
  readonly streamStart: Record<Speaker, number> = { Agent: 0, Customer: 0 };
  readonly rings: Record<Speaker, RingBlock[]> = { Agent: [], Customer: [] };

  private microphone: MicCapture | null = null;
  /** The microphone's blocks for the next segment chunk; filled in segment transcription only. */
  private recording: Uint8Array[] | null = null;
  private recorderTimer: unknown = null;
  private lastPlaybackLevelAt = 0;
  /** This engine asked for the playback capture now running (or starting). */
  private playbackRequested = false;
  private snapshot: CaptureSnapshot;
  /** The meters' levels, apart from the snapshot so a level re-renders only its meter. */
  readonly levels = createStore<AudioLevels>({ micLevel: 0, playbackLevel: 0 });
  private readonly listeners = new Set<() => void>();

  constructor(readonly deps: CaptureDeps, preferences: TranscriptionPreferences) {
    this.preferences = preferences;
    this.snapshot = {
      devices: [],
      selectedMic: preferences.selectedMic,
      micPermission: "unknown",
      micActive: false,
      playbackActive: false,
      playbackFormat: null,
      setupStatus: "Choose your microphone, then start a test capture.",
      playbackStatus: "Computer playback capture is ready to test.",
      transcriptionStatus: "Automatic transcription is off.",
      engineId: "",
      sessionRunning: false,
      deepgramKey: "",
      deepgramKeySaved: false,
      keyMessage: "",
      testResult: "",
      modelInstalled: false,
      modelPercent: 0,
      modelStatus: "Local English backup model is not downloaded yet.",
      modelDownloading: false,
    };
    this.live = new LiveStreaming(this);
    this.segments = new SegmentTranscription(this);
    this.onDevice = new OnDeviceRecognizer(this);
  }

  // --- state the panels read ---------------------------------------------
  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  readonly getSnapshot = () => this.snapshot;

  get view(): CaptureSnapshot {
    return this.snapshot;
  }

  update(change: Partial<CaptureSnapshot>): void {
    const keys = Object.keys(change) as (keyof CaptureSnapshot)[];
    if (keys.every((key) => Object.is(this.snapshot[key], change[key]))) return;
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of this.listeners) listener();
  }

  setTranscriptionStatus(text: string): void {
    this.update({ transcriptionStatus: text });
    this.props.onTranscriptionStatus(text);
  }

  /** A text for the frame's status line that leaves the engine's own line as it is. */
  toFrame(text: string): void {
    this.props.onTranscriptionStatus(text);
  }

  setPlaybackStatus(text: string): void {
    this.update({ playbackStatus: text });
  }

  setEngineId(engineId: EngineId): void {
    this.update({ engineId });
  }

  get callCenter(): boolean {
    return this.props.workMode !== "interview";
  }

  /** The texts the keyterm builder mines: the interview profile, in interview mode only. */
  keytermExtras(): string[] {
    if (this.callCenter) return [];
    return [INTERVIEW_KEYS.position, INTERVIEW_KEYS.company, INTERVIEW_KEYS.job].map((key) => this.deps.storage.read(key) ?? "");
  }

  wait(ms: number): Promise<void> {
    return new Promise((resolve) => this.deps.clock.setTimeout(resolve, ms));
  }

  // --- mount and removal ---------------------------------------------------
  mount(): () => void {
    const { deps } = this;
    const offs: (() => void)[] = [];
    try {
      offs.push(
        deps.listen("native-playback-level", (payload) => this.onPlaybackLevel(Number(payload))),
        deps.listen("native-playback-status", (payload) => this.onPlaybackStatus(String(payload ?? ""))),
        deps.listen("native-customer-pcm", (payload) => this.onCustomerPcm(payload)),
        deps.listen("native-customer-audio", (payload) => this.onCustomerAudio(payload)),
        deps.listen("native-playback-format", (payload) => this.onPlaybackFormat(payload)),
        deps.listen("streaming-transcript-update", (payload) => this.onDevice.caption(payload)),
        deps.listen("local-asr-install-status", (payload) => this.onDevice.installStatus(payload)),
      );
    } catch (error) {
      this.setPlaybackStatus(`Native app-audio listener failed: ${errorText(error)}`);
    }
    const levelTimer = deps.clock.setInterval(() => {
      if (this.lastPlaybackLevelAt && deps.clock.now() - this.lastPlaybackLevelAt > levelResetMs) {
        this.lastPlaybackLevelAt = 0;
        this.levels.setState({ playbackLevel: 0 });
      }
    }, LEVEL_TICK_MS);
    this.props.onTranscriptionStatus(this.snapshot.transcriptionStatus);
    void this.refreshDevices();
    void this.live.loadSavedKey();
    void this.onDevice.loadInstalled();
    return () => {
      deps.clock.clearInterval(levelTimer);
      for (const off of offs) off();
      this.segmentMode = false;
      if (this.busy) void this.stopSession();
    };
  }

  /** A session runs and is not stopping (the latest session stays in `session` after its stop). */
  get inSession(): boolean {
    return this.session?.current === true;
  }

  /** A session, a microphone capture, the playback capture or segment transcription runs. */
  get busy(): boolean {
    return this.inSession || this.microphone !== null || this.snapshot.playbackActive || this.segmentMode;
  }

  /** The frame cleared its running flag: stop whatever still runs. */
  sessionFlagCleared(): void {
    if (this.microphone !== null || this.snapshot.playbackActive || this.segmentMode) void this.stopSession();
  }

  // --- devices -------------------------------------------------------------
  readonly refreshDevices = async (): Promise<void> => {
    try {
      const devices = await this.deps.media.listInputs();
      const change: Partial<CaptureSnapshot> = { devices, setupStatus: `${devices.length} microphone input(s) detected.` };
      if (devices.length > 0 && !devices.some((device) => device.deviceId === this.snapshot.selectedMic)) {
        change.selectedMic = devices[0].deviceId;
        this.persistMic(devices[0].deviceId);
      }
      this.update(change);
    } catch (error) {
      this.update({ setupStatus: `Could not list devices: ${errorText(error)}` });
    }
  };

  /** Set by the shell: writes the preference that the panels show. */
  persistMic: (deviceId: string) => void = () => {};

  readonly selectMic = (deviceId: string): void => {
    this.update({ selectedMic: deviceId });
    this.persistMic(deviceId);
  };

  readonly requestMicAccess = async (): Promise<void> => {
    try {
      await this.deps.media.requestAccess();
      this.update({ micPermission: "granted" });
      await this.refreshDevices();
      this.update({ setupStatus: "Microphone permission granted." });
    } catch (error) {
      this.update({ micPermission: "denied", setupStatus: `Microphone permission failed: ${errorText(error)}` });
    }
  };

  // --- microphone ------------------------------------------------------------
  readonly startMicrophone = async (withCall: boolean): Promise<void> => {
    if (this.microphone) await this.stopMicrophone();
    try {
      const selected = this.snapshot.devices.find((device) => device.deviceId === this.snapshot.selectedMic);
      if (selected && LOOPBACK_INPUT.some((pattern) => pattern.test(selected.label))) {
        throw new Error(`“${selected.label}” is a playback/loopback input. Choose a microphone so system audio stays in the Customer transcript.`);
      }
      const { preferences } = this;
      const microphone = await this.deps.media.openMicrophone(
        {
          deviceId: selected ? selected.deviceId : "",
          echoCancellation: preferences.echoCancellation,
          noiseSuppression: preferences.noiseSuppression,
          autoGainControl: preferences.autoGain,
        },
        {
          block: (pcm) => this.onMicrophoneBlock(pcm),
          level: (micLevel) => this.levels.setState({ micLevel }),
          ended: () => {
            if (this.microphone === microphone) void this.stopMicrophone();
          },
        },
      );
      this.microphone = microphone;
      if (withCall) void this.ensureCall();
      this.startRecorder();
      this.update({ micActive: true, micPermission: "granted", setupStatus: "Microphone is being captured temporarily. Audio is not saved." });
    } catch (error) {
      this.update({ setupStatus: `Microphone capture failed: ${errorText(error)}` });
      throw error;
    }
  };

  readonly stopMicrophone = async (): Promise<void> => {
    this.stopRecorder();
    const microphone = this.microphone;
    this.microphone = null;
    await microphone?.stop().catch(() => {});
    this.update({ micActive: false });
    this.levels.setState({ micLevel: 0 });
  };

  private onMicrophoneBlock(pcm: Uint8Array): void {
    if (this.streaming) this.routePcm("Agent", pcm);
    if (this.segmentMode) this.recording?.push(pcm);
  }

  /** The microphone's chunks for segment transcription: WAV files of the PCM at hand, every `segmentSeconds`. */
  private startRecorder(): void {
    this.recording = [];
    this.recorderTimer = this.deps.clock.setInterval(() => this.deliverChunk(), this.preferences.segmentSeconds * 1000);
  }

  private deliverChunk(): void {
    const blocks = this.recording;
    if (!blocks || blocks.length === 0) return;
    this.recording = [];
    if (this.segmentMode) this.segments.queue("Agent", new Blob([wavFile(blocks) as BlobPart], { type: "audio/wav" }));
  }

  /** The last chunk is handed over first. */
  private stopRecorder(): void {
    if (this.recorderTimer !== null) this.deps.clock.clearInterval(this.recorderTimer);
    this.recorderTimer = null;
    this.deliverChunk();
    this.recording = null;
  }

  // --- playback ----------------------------------------------------------------
  readonly startPlayback = async (): Promise<void> => {
    if (this.snapshot.playbackActive) return;
    const interview = !this.callCenter;
    try {
      if (!interview) await this.ensureCall();
      this.playbackRequested = true;
      await this.deps.invoke("start_system_audio_capture", { chunkSeconds: this.preferences.segmentSeconds });
    } catch (error) {
      this.playbackRequested = false;
      const text = `Computer playback capture failed: ${errorText(error)}`;
      this.update({ playbackActive: false, playbackStatus: text });
      this.toFrame(text);
      throw error;
    }
    this.update({
      playbackActive: true,
      playbackStatus: interview
        ? "Listening to computer playback for interviewer speech."
        : "Listening to computer playback. No screen is captured or shared.",
      setupStatus: interview
        ? "Interviewer audio is being captured temporarily for your mock interview. No video is captured."
        : "Computer playback audio capture is active. No screen video is captured or shared.",
    });
    this.toFrame(
      interview
        ? "Interviewer system audio capture is active; listening to audio only."
        : "Computer playback capture is active; listening to audio only.",
    );
  };

  readonly stopPlayback = async (): Promise<void> => {
    this.playbackRequested = false;
    await this.deps.invoke("stop_system_audio_capture").catch(() => {});
    this.update({ playbackActive: false, playbackStatus: "Customer app audio capture stopped." });
    this.levels.setState({ playbackLevel: 0 });
  };

  private onPlaybackLevel(level: number): void {
    if (level > 0) {
      this.lastPlaybackLevelAt = this.deps.clock.now();
      this.levels.setState({ playbackLevel: level });
    } else {
      this.lastPlaybackLevelAt = 0;
      this.levels.setState({ playbackLevel: 0 });
    }
  }

  /** Ends Stop's wait for the stopping capture's last chunk (segment transcription). */
  private endPlaybackWait: (() => void) | null = null;

  private onPlaybackStatus(text: string): void {
    this.setPlaybackStatus(text);
    const failed = text.toLowerCase().includes("capture failed");
    if (failed || text === PLAYBACK_STOPPED) this.endPlaybackWait?.();
    // A capture this engine did not start (a stopped one's late teardown, a settings check)
    // keeps its line here: it neither reaches the frame nor stops the capture now running.
    if (!this.playbackRequested) return;
    if (this.inSession) this.toFrame(text);
    if (failed) {
      this.playbackRequested = false;
      this.update({ playbackActive: false });
      void this.deps.invoke("stop_system_audio_capture").catch(() => {});
    }
  }

  private onCustomerPcm(payload: unknown): void {
    try {
      const text = String(payload);
      this.routePcm("Customer", base64ToBytes(text), text);
    } catch (error) {
      this.setPlaybackStatus(`Could not process live playback audio: ${errorText(error)}`);
    }
  }

  private onCustomerAudio(payload: unknown): void {
    if (this.streaming) return;
    try {
      const bytes = base64ToBytes(String(payload));
      if (!this.segmentMode) return;
      this.setPlaybackStatus(`Captured ${Math.round(bytes.length / 1024)} KB of computer playback; sending it to Groq…`);
      this.segments.queue("Customer", new Blob([bytes as BlobPart], { type: "audio/wav" }));
    } catch (error) {
      this.setPlaybackStatus(`Could not process captured app audio: ${errorText(error)}`);
    }
  }

  private onPlaybackFormat(payload: unknown): void {
    const format = payload as PlaybackFormat;
    if (!format || typeof format.sampleRate !== "number") return;
    this.update({ playbackFormat: { sampleRate: format.sampleRate, channels: format.channels } });
    if (format.sampleRate <= 16_000) {
      this.toFrame(
        `Playback is running in low-quality call mode (${format.sampleRate / 1000} kHz). If you use a Bluetooth headset, set the system output to its stereo "Headphones" device, not "Hands-Free".`,
      );
    }
  }

  // --- routing -----------------------------------------------------------------
  /** One 16 kHz PCM block of a speaker: kept in its ring, then to the recognizer or the live socket. */
  routePcm(speaker: Speaker, pcm: Uint8Array, base64: string | null = null): void {
    if (!this.streaming || pcm.length === 0) return;
    if (!this.streamStart[speaker]) this.streamStart[speaker] = this.deps.clock.now();
    const block: RingBlock = { bytes: pcm, text: base64, sent: false };
    const ring = this.rings[speaker];
    ring.push(block);
    if (ring.length > pcmRingChunks) ring.splice(0, ring.length - pcmRingChunks);
    const switching = this.session?.switching;
    if (this.onDeviceActive && !switching) {
      void this.onDevice.feed(speaker, ringText(block));
      return;
    }
    // A working live socket keeps the speaker's audio until the recognizer has taken over.
    block.sent = this.live.send(speaker, pcm);
    if (!block.sent && switching) {
      switching.then(
        () => void this.onDevice.feed(speaker, ringText(block)),
        () => {},
      );
    }
  }

  /** Forgets the blocks kept for a replay: whatever they held is covered by another engine. */
  clearRings(): void {
    for (const speaker of SPEAKERS) this.rings[speaker] = [];
  }

  /** Segment transcription takes over mid-session: the microphone's first chunk starts with what no socket took. */
  recordFromRing(): void {
    if (this.recording) this.recording = this.rings.Agent.filter((block) => !block.sent).map((block) => block.bytes);
  }

  // --- call record ---------------------------------------------------------
  /** The running session's call id; none outside a session or once it stops. */
  readonly ensureCall = (): Promise<number | null> => {
    return this.session && this.inSession ? this.session.ensureCall() : Promise.resolve(null);
  };

  // --- session -----------------------------------------------------------------
  readonly startSession = async (): Promise<void> => {
    // From here on, late results of the last session go into its call only.
    this.session = null;
    const key = this.speechKey.trim() || String((await this.deps.invoke("get_deepgram_api_key")) ?? "").trim();
    if (!key && !this.onDevice.installed && !(await this.segments.available())) throw new Error(NOT_READY_TO_START);

    const session = new CaptureSession(this);
    this.session = session;
    this.streaming = true;
    this.onDeviceActive = false;
    this.segmentMode = false;
    this.clearRings();
    for (const speaker of SPEAKERS) this.streamStart[speaker] = 0;
    this.deps.storage.remove(ENGINE_REASON_KEY);
    this.update({ sessionRunning: true });

    try {
      if (!key) {
        await this.fallBack(NO_DEEPGRAM_KEY, true);
      } else {
        try {
          await this.live.connect("Agent", key);
          await this.live.connect("Customer", key);
          this.speechKey = key;
          this.setEngineId("deepgram");
          this.live.startKeepAlive();
          this.setTranscriptionStatus(
            this.callCenter
              ? "Deepgram live transcription connected for microphone and system audio."
              : "Deepgram is transcribing your microphone and interviewer audio.",
          );
        } catch (error) {
          await this.fallBack(`Deepgram could not connect: ${plainErrorText(error)}.`, true);
        }
      }
      await this.startMicrophone(this.callCenter);
      await this.startPlayback();
      if (this.onDeviceActive) {
        this.toFrame(
          this.callCenter
            ? "Listening with local English transcription."
            : "Listening to your microphone and interviewer audio; local English transcription is active.",
        );
      } else if (!this.callCenter) {
        this.toFrame("Listening to your microphone and playback for the mock interview.");
      } else if (this.snapshot.engineId === "deepgram") {
        this.toFrame("Deepgram is transcribing microphone and playback live.");
      }
    } catch (error) {
      this.streaming = false;
      session.close();
      await this.live.closeAll();
      await this.deps.invoke("stop_local_transcription").catch(() => {});
      this.onDeviceActive = false;
      await this.stopMicrophone();
      await this.stopPlayback();
      this.segmentMode = false;
      this.setEngineId("");
      if ((await session.finish()).hadCall) this.props.onCallFinished();
      this.update({ sessionRunning: false });
      throw error;
    }
  };

  /** A stop already under way is joined, not repeated. */
  readonly stopSession = (): Promise<void> => {
    this.stopping ??= this.stopEverything().finally(() => {
      this.stopping = null;
    });
    return this.stopping;
  };

  private stopping: Promise<void> | null = null;

  private async stopEverything(): Promise<void> {
    const session = this.session?.closed === false ? this.session : null;
    session?.close();
    this.streaming = false;
    this.onDeviceActive = false;
    // The service's last finals arrive during the drain and are still saved; in segment
    // transcription the stopping capture's last chunk comes before its end is reported.
    const drained = this.live.closeAll({ drain: true });
    const playbackEnd = this.segmentMode && this.snapshot.playbackActive ? boundedWait(this.deps.clock, closeDrainMs) : null;
    this.endPlaybackWait = playbackEnd?.end ?? null;
    void this.deps.invoke("stop_local_transcription").catch(() => {});
    this.setEngineId("");
    await Promise.all([this.stopMicrophone(), this.stopPlayback(), drained, playbackEnd?.ended]);
    this.endPlaybackWait = null;
    this.segmentMode = false;
    const failure = session ? (await session.finish()).failure : null;
    this.update({ sessionRunning: false, setupStatus: this.stoppedText(failure) });
    if (this.callCenter) this.props.onCallFinished();
  }

  private stoppedText(closeFailure: string | null): string {
    if (!this.callCenter) return "Interview practice stopped. No call history was saved.";
    if (closeFailure) return `Duri Vizide stopped. The call could not be closed in Call History: ${closeFailure}`;
    return "Duri Vizide stopped. Call History saved.";
  }

  /**
   * Segment transcription when possible, else the on-device recognizer. At start a failed
   * switch fails the start; during a session it was reported and the session goes on.
   */
  async fallBack(reason: string, atStart = false): Promise<void> {
    if (await this.segments.switchIn(reason)) return;
    if (atStart && !this.onDevice.installed) throw new Error(noEngineAtStart(reason));
    try {
      await this.onDevice.switchIn(reason);
    } catch (error) {
      if (atStart) throw error;
      return;
    }
    this.deps.storage.write(ENGINE_REASON_KEY, `${reason} Offline English backup in use.`);
  }

  /** Live streaming is lost for good: fall back, unless the session ended or already fell back. */
  async leaveLive(reason: string): Promise<void> {
    if (!this.inSession || (!this.streaming && this.segmentMode)) return;
    await this.fallBack(reason);
  }
}
