// The capture engine without React: the microphone, both speakers' PCM, the
// playback events, the call record, and the order in which a session starts
// and stops. It alone starts and stops the microphone and the playback capture,
// for whoever holds each (the session, a Settings test, the setup wizard's
// check). The three transcription engines live beside it, each with its port.
import { errorText, plainErrorText } from "../platform/bridge";
import { ENGINE_REASON_KEY, INTERVIEW_KEYS } from "../platform/storageKeys";
import { microphoneFailure, noMicrophoneText } from "../shared/microphoneFailure";
import type { WorkMode } from "../shared/types";
import type { TranscriptionPreferences } from "../transcript/preferences";
import type { Speaker, TranscriptSegment } from "../transcript/segment";
import { createStore } from "../state/store";
import type { AudioInput, AudioLevels, MicPermission, PlaybackFormat } from "../transcript/settings/AudioDevicePanels";
import type { EngineId } from "../transcript/settings/TranscriptionPanels";
import { CaptureSession, SPEAKERS } from "./captureSession";
import { boundedWait, type CaptureDeps, type MicCapture } from "./deps";
import { holderName, type CaptureHolder } from "./holders";
import type { AudioCheckPort, MicrophoneCheck, PlaybackCheck } from "../session/captureEngine";
import { LiveStreaming, closeDrainMs } from "./liveStreaming";
import { MODEL_DOWNLOAD_PATH, OnDeviceRecognizer } from "./onDevice";
import { TakenSamples, base64ToBytes, wavFile, type RingBlock } from "./pcm";
import { SegmentTranscription } from "./segmentTranscription";

export const pcmRingChunks = 35;
/** Playback batches kept in segment transcription: two of the longest chunks (the capture sends no quiet one). */
const playbackKeptBatches = 300;
export const levelResetMs = 700;
const LEVEL_TICK_MS = 250;
/** The native capture's last status, once its teardown has handed over everything it had. */
const PLAYBACK_STOPPED = "Computer audio capture stopped.";

const LOOPBACK_INPUT = [/stereo\s*mix/iu, /loopback/iu, /what\s*u\s*hear/iu, /wave\s*out/iu, /output\s*monitor/iu, /speaker\s*monitor/iu];

export const NO_DEEPGRAM_KEY = "No Deepgram key is saved.";

export const MICROPHONE_REOPENED =
  "The microphone stopped (unplugged, or taken by another program). Listening to the default microphone now.";
export const MICROPHONE_LOST =
  "The microphone stopped (unplugged, or taken by another program) and no other microphone could be opened: your side is not being transcribed. The other side still is.";
/** A session's playback capture failed: the session goes on with the microphone. */
export function playbackLost(failure: string): string {
  return `${failure.trim().replace(/[.!?]?$/u, ".")} The other side is not being transcribed; your side still is.`;
}
export const MICROPHONE_TEST_ENDED = "The microphone stopped (unplugged, or taken by another program); the microphone test ended.";

/** A native capture event: the capture's number and what it says. */
interface CaptureEvent {
  capture: number;
  payload: unknown;
}

function captureEvent(event: unknown): CaptureEvent | null {
  if (event === null || typeof event !== "object") return null;
  const { capture, payload } = event as Record<string, unknown>;
  return typeof capture === "number" ? { capture, payload } : null;
}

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
  /** A notice for the dashboard's banner, where the user looks during a call. */
  onBanner(text: string): void;
}

/** Everything the panels show. */
export interface CaptureSnapshot {
  devices: AudioInput[];
  selectedMic: string;
  micPermission: MicPermission;
  /** Who holds the microphone capture; null: none runs. */
  micHolder: CaptureHolder | null;
  /** Who holds the native playback capture; null: none runs. */
  playbackHolder: CaptureHolder | null;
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

/** What only the engine sets: who holds each capture. */
type HolderFields = "micHolder" | "playbackHolder";
/** A change of what the panels show, as the transcription engines may make it. */
export type PanelChange = Partial<Omit<CaptureSnapshot, HolderFields>>;

/** The microphone capture and its holder; `capture` is null while it opens. */
interface HeldMicrophone {
  holder: CaptureHolder;
  capture: MicCapture | null;
}

/** The playback capture and its holder; `capture` (the native number) is null until its start replied. */
interface HeldPlayback {
  holder: CaptureHolder;
  capture: number | null;
}

/**
 * What each transcription engine may use of the capture engine: none of them
 * starts or stops a capture or sets who holds one.
 */
export type LivePort = Pick<
  CaptureCore,
  | "deps" | "keytermExtras" | "leaveLive" | "onDeviceActive" | "preferences" | "sendUnsent" | "session" | "setTranscriptionStatus" | "speechKey"
  | "streamStart" | "streaming" | "update" | "view" | "wait"
>;
export type SegmentPort = Pick<
  CaptureCore,
  | "callCenter" | "clearRings" | "deps" | "live" | "onDevice" | "onDeviceActive" | "preferences" | "props" | "recordFromRing" | "ringsFromChunksInProgress" | "segmentMode"
  | "session" | "setEngineId" | "setPlaybackStatus" | "setTranscriptionStatus" | "streaming" | "wait"
>;
export type OnDevicePort = Pick<
  CaptureCore,
  "deps" | "live" | "onDeviceActive" | "rings" | "session" | "setEngineId" | "setTranscriptionStatus" | "toFrame" | "update" | "view"
>;
export type SessionPort = Pick<CaptureCore, "callCenter" | "deps" | "preferences" | "props" | "session" | "setTranscriptionStatus" | "update">;

export class CaptureCore implements AudioCheckPort {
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
    onBanner: () => {},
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

  private microphone: HeldMicrophone | null = null;
  /** The microphone's blocks for the next segment chunk; filled in segment transcription only. */
  private recording: Uint8Array[] | null = null;
  /** What the live sockets took of the playback's stream: the first chunk after a move to segments leaves it out. */
  private readonly takenPlayback = new TakenSamples();
  /** The playback's batches not yet in a chunk the capture delivered (segment transcription). */
  private playbackSinceChunk: RingBlock[] = [];
  private recorderTimer: unknown = null;
  private lastPlaybackLevelAt = 0;
  private playback: HeldPlayback | null = null;
  /** The number of the newest native capture this engine started; its events are the ones it hears. */
  private newestPlayback = 0;
  /** A start of the playback capture awaits its reply: a number above `newestPlayback` is that capture's. */
  private playbackStarting = false;
  /** The setup wizard's check in flight; a session start waits for it. */
  private checking: Promise<unknown> | null = null;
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
      micHolder: null,
      playbackHolder: null,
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

  update(change: PanelChange): void {
    this.show(change);
  }

  /** Who holds the captures is set here only. */
  private show(change: Partial<CaptureSnapshot>): void {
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
        this.listenToCapture("native-playback-level", (payload) => this.onPlaybackLevel(Number(payload))),
        this.listenToCapture("native-playback-status", (payload, capture) => this.onPlaybackStatus(String(payload ?? ""), capture)),
        this.listenToCapture("native-customer-pcm", (payload) => this.onCustomerPcm(payload)),
        this.listenToCapture("native-customer-audio", (payload) => this.onCustomerAudio(payload)),
        this.listenToCapture("native-playback-format", (payload) => this.onPlaybackFormat(payload)),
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
      void this.stopMicrophoneTest();
      void this.stopPlaybackTest();
    };
  }

  /**
   * Hears the events of the newest capture this engine started, or, while a start awaits
   * its reply, of that new one only: an older capture's late events are never heard.
   */
  private listenToCapture(event: string, handle: (payload: unknown, capture: number) => void): () => void {
    return this.deps.listen(event, (raw) => {
      const heard = captureEvent(raw);
      if (!heard) return;
      const current = this.playbackStarting ? heard.capture > this.newestPlayback : heard.capture === this.newestPlayback;
      if (current) handle(heard.payload, heard.capture);
    });
  }

  /** A session runs and is not stopping (the latest session stays in `session` after its stop). */
  get inSession(): boolean {
    return this.session?.current === true;
  }

  /** A session, a capture it holds, or segment transcription runs. */
  get busy(): boolean {
    return this.inSession || this.microphone?.holder === "session" || this.playback?.holder === "session" || this.segmentMode;
  }

  /** The frame cleared its running flag: stop whatever of the session still runs. */
  sessionFlagCleared(): void {
    if (this.busy) void this.stopSession();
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
      if (await this.noMicrophone(error)) {
        this.update({ micPermission: "missing", setupStatus: noMicrophoneText("Allow microphone access") });
      } else {
        this.update({ micPermission: "denied", setupStatus: `Microphone permission failed: ${errorText(error)}` });
      }
    }
  };

  /** Whether a failed opening or request found no microphone at all (WebKit then refuses it as a constraint): nothing was denied. */
  private async noMicrophone(error: unknown): Promise<boolean> {
    const inputs = await this.deps.media.listInputs().then((devices) => devices.length, () => -1);
    return microphoneFailure(error, inputs) === "missing";
  }

  // --- microphone ------------------------------------------------------------
  /** The selected microphone, refused when it is a playback/loopback input. */
  private selectedMicrophone(): string {
    const selected = this.snapshot.devices.find((device) => device.deviceId === this.snapshot.selectedMic);
    if (selected && LOOPBACK_INPUT.some((pattern) => pattern.test(selected.label))) {
      throw new Error(`“${selected.label}” is a playback/loopback input. Choose a microphone so system audio stays in the Customer transcript.`);
    }
    return selected ? selected.deviceId : "";
  }

  /**
   * Opens the microphone for `holder` (none may hold it); `deviceId` empty: the default
   * input. The session's microphone feeds the chunk recorder. Fails with the opening's error.
   */
  private async openMicrophone(holder: CaptureHolder, deviceId: () => string): Promise<MicCapture> {
    const held: HeldMicrophone = { holder, capture: null };
    this.microphone = held;
    this.show({ micHolder: holder });
    try {
      const { preferences } = this;
      const options = {
        deviceId: deviceId(),
        echoCancellation: preferences.echoCancellation,
        noiseSuppression: preferences.noiseSuppression,
        autoGainControl: preferences.autoGain,
      };
      const capture = await this.deps.media.openMicrophone(options, {
        block: (pcm) => {
          if (this.microphone === held) this.onMicrophoneBlock(pcm);
        },
        level: (micLevel) => {
          if (this.microphone === held) this.levels.setState({ micLevel });
        },
        ended: () => {
          if (this.microphone === held && held.capture !== null) void this.microphoneEnded(held);
        },
      });
      // Its holder let go while it opened.
      if (this.microphone !== held) {
        await capture.stop().catch(() => {});
        throw new Error("The microphone was released while it opened.");
      }
      held.capture = capture;
      if (holder === "session") this.startRecorder();
      this.update({ micPermission: "granted" });
      if (holder !== "check") this.update({ setupStatus: "Microphone is being captured temporarily. Audio is not saved." });
      return capture;
    } catch (error) {
      if (this.microphone === held) {
        this.microphone = null;
        this.show({ micHolder: null });
      }
      if (holder === "test" && (await this.noMicrophone(error))) {
        this.update({ micPermission: "missing", setupStatus: `Microphone capture failed: ${noMicrophoneText("Test microphone")}` });
      } else {
        this.update({ setupStatus: `Microphone capture failed: ${errorText(error)}` });
      }
      throw error;
    }
  }

  /** Closes the microphone when `holder` holds it; the session's recorder hands over its last chunk first. */
  private async closeMicrophone(holder: CaptureHolder): Promise<void> {
    const held = this.microphone;
    if (held?.holder !== holder) return;
    if (holder === "session") this.stopRecorder();
    this.microphone = null;
    await held.capture?.stop().catch(() => {});
    this.show({ micHolder: null });
    this.levels.setState({ micLevel: 0 });
  }

  /** The session's microphone: a test's is closed first; the call record is made in call-center mode. */
  private async startMicrophone(): Promise<void> {
    await this.closeMicrophone("test");
    await this.openMicrophone("session", () => this.selectedMicrophone());
    if (this.callCenter) void this.ensureCall();
  }

  /** Who holds a capture of this kind for a test or a check: a session holds both, also one it lost. */
  private holderFor(held: { holder: CaptureHolder } | null): CaptureHolder | undefined {
    return this.snapshot.sessionRunning ? "session" : held?.holder;
  }

  /** Settings' "Test microphone": refused while another holds the microphone. */
  readonly testMicrophone = async (): Promise<void> => {
    const holder = this.holderFor(this.microphone);
    if (holder === "test") return;
    if (holder) {
      this.update({ setupStatus: `The microphone is in use by ${holderName("microphone", holder)}; not tested.` });
      return;
    }
    await this.openMicrophone("test", () => this.selectedMicrophone());
  };

  /** Settings' "Stop microphone test": only the test's own capture. */
  readonly stopMicrophoneTest = (): Promise<void> => this.closeMicrophone("test");

  /**
   * The microphone's tracks ended (unplugged, taken by another program). A test ends;
   * the session reopens the default microphone once when there is one, else goes on
   * with the other side, and says which where the user looks.
   */
  private async microphoneEnded(held: HeldMicrophone): Promise<void> {
    if (held.holder === "check") return;
    if (held.holder === "test") {
      await this.closeMicrophone("test");
      this.update({ setupStatus: MICROPHONE_TEST_ENDED });
      return;
    }
    await this.closeMicrophone("session");
    const session = this.session;
    let reopened = false;
    try {
      const inputs = await this.deps.media.listInputs();
      if (inputs.length > 0 && this.inSession && this.session === session && this.microphone === null) {
        await this.openMicrophone("session", () => "");
        reopened = true;
      }
    } catch {
      reopened = false;
    }
    if (!this.inSession || this.session !== session) return;
    const text = reopened ? MICROPHONE_REOPENED : MICROPHONE_LOST;
    this.setTranscriptionStatus(text);
    this.props.onBanner(text);
  }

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
  /** Starts the native playback capture for `holder` (none may hold it). Fails with the start's error. */
  private async beginPlayback(holder: CaptureHolder): Promise<void> {
    const held: HeldPlayback = { holder, capture: null };
    this.playback = held;
    this.show({ playbackHolder: holder });
    this.playbackStarting = true;
    let reply: unknown;
    try {
      reply = await this.deps.invoke("start_system_audio_capture", { chunkSeconds: this.preferences.segmentSeconds });
    } catch (error) {
      if (this.playback === held) {
        this.playback = null;
        this.show({ playbackHolder: null });
      }
      throw error;
    } finally {
      this.playbackStarting = false;
    }
    const capture = Number((reply as { capture?: unknown } | null)?.capture ?? 0);
    this.newestPlayback = Math.max(this.newestPlayback, capture);
    // Its holder stopped it while it started: the stop was sent after the start.
    if (this.playback === held) held.capture = capture;
  }

  /** Stops the native capture when `holder` holds it. */
  private async endPlayback(holder: CaptureHolder): Promise<void> {
    if (this.playback?.holder !== holder) return;
    this.playback = null;
    await this.deps.invoke("stop_system_audio_capture").catch(() => {});
    this.show({ playbackHolder: null });
    this.levels.setState({ playbackLevel: 0 });
  }

  private playbackTexts(): void {
    const interview = !this.callCenter;
    this.update({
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
  }

  private playbackFailed(error: unknown): never {
    const text = `Computer playback capture failed: ${errorText(error)}`;
    this.update({ playbackStatus: text });
    this.toFrame(text);
    throw error;
  }

  /** The session's playback capture: a running test's capture is taken over, not restarted. */
  private async startPlayback(): Promise<void> {
    if (this.playback?.holder === "test") {
      this.playback.holder = "session";
      this.show({ playbackHolder: "session" });
    }
    if (this.playback?.holder !== "session") {
      try {
        if (this.callCenter) await this.ensureCall();
        await this.beginPlayback("session");
      } catch (error) {
        this.playbackFailed(error);
      }
    }
    this.playbackTexts();
  }

  /** Settings' "Test playback audio": refused while another holds the capture. */
  readonly testPlayback = async (): Promise<void> => {
    const holder = this.holderFor(this.playback);
    if (holder === "test") return;
    if (holder) {
      this.update({ playbackStatus: `Playback capture is in use by ${holderName("playback", holder)}; not tested.` });
      return;
    }
    try {
      await this.beginPlayback("test");
    } catch (error) {
      this.playbackFailed(error);
    }
    this.playbackTexts();
  };

  /** Settings' "Stop playback test": only the test's own capture. */
  readonly stopPlaybackTest = async (): Promise<void> => {
    if (this.playback?.holder !== "test") return;
    await this.endPlayback("test");
    this.update({ playbackStatus: "Customer app audio capture stopped." });
  };

  // --- the setup wizard's check ------------------------------------------------
  /** Runs one check at a time; a session start waits for it. */
  private check<T>(run: () => Promise<T>): Promise<T> {
    const running = (this.checking ?? Promise.resolve()).catch(() => {}).then(run);
    this.checking = running;
    void running.finally(() => {
      if (this.checking === running) this.checking = null;
    }).catch(() => {});
    return running;
  }

  /** Opens the microphone for a moment, unless another holds it. Fails with the opening's error. */
  readonly checkMicrophone = (): Promise<MicrophoneCheck> =>
    this.check(async () => {
      const holder = this.holderFor(this.microphone);
      if (holder) return { heldBy: holderName("microphone", holder) };
      const capture = await this.openMicrophone("check", () => this.selectedMicrophone());
      await this.closeMicrophone("check");
      return { label: capture.label };
    });

  /** Starts and stops the playback capture once, unless another holds it. Fails with the start's error. */
  readonly checkPlayback = (): Promise<PlaybackCheck> =>
    this.check(async () => {
      const holder = this.holderFor(this.playback);
      if (holder) return { heldBy: holderName("playback", holder) };
      await this.beginPlayback("check");
      await this.endPlayback("check");
      return { checked: true };
    });

  readonly countInputs = async (): Promise<number> => (await this.deps.media.listInputs()).length;

  private onPlaybackLevel(level: number): void {
    if (level > 0) {
      this.lastPlaybackLevelAt = this.deps.clock.now();
      this.levels.setState({ playbackLevel: level });
    } else {
      this.lastPlaybackLevelAt = 0;
      this.levels.setState({ playbackLevel: 0 });
    }
  }

  /** Stop's wait for the stopping capture's last chunk (segment transcription): its number and its end. */
  private playbackWait: { capture: number | null; end: () => void } | null = null;

  /**
   * A status of the newest capture. Its holder's own capture that failed is stopped (the
   * native side keeps a failed capture until then); the session's statuses reach the frame.
   */
  private onPlaybackStatus(text: string, capture: number): void {
    this.setPlaybackStatus(text);
    const failed = text.toLowerCase().includes("capture failed");
    if ((failed || text === PLAYBACK_STOPPED) && this.playbackWait?.capture === capture) this.playbackWait.end();
    const held = this.playback;
    if (!held || !this.isHeld(held, capture)) return;
    const sessions = held.holder === "session" && this.inSession;
    if (sessions && failed) {
      // Said where the user looks during a call: the status line and the dashboard's banner.
      this.toFrame(playbackLost(text));
      this.props.onBanner(playbackLost(text));
    } else if (sessions) {
      this.toFrame(text);
    }
    if (failed) void this.endPlayback(held.holder);
  }

  /** The event of native capture `capture` is of `held` (one still starting is newer than any this engine knew). */
  private isHeld(held: HeldPlayback, capture: number): boolean {
    return held.capture === null ? capture > this.newestPlayback : held.capture === capture;
  }

  private onCustomerPcm(payload: unknown): void {
    try {
      const { pcm, position } = (payload ?? {}) as { pcm?: unknown; position?: unknown };
      const text = String(pcm);
      const bytes = base64ToBytes(text);
      const at = typeof position === "number" ? position : undefined;
      // In segment transcription the capture's next chunk holds this batch; it is kept for a handover to the recognizer.
      if (this.segmentMode && at !== undefined) {
        this.playbackSinceChunk.push({ bytes, text, sent: false, position: at });
        if (this.playbackSinceChunk.length > playbackKeptBatches) this.playbackSinceChunk.shift();
      }
      this.routePcm("Customer", bytes, text, at);
    } catch (error) {
      this.setPlaybackStatus(`Could not process live playback audio: ${errorText(error)}`);
    }
  }

  private onCustomerAudio(payload: unknown): void {
    if (this.streaming) return;
    try {
      const { wav, position } = (payload ?? {}) as { wav?: unknown; position?: unknown };
      const file = base64ToBytes(String(wav));
      if (!this.segmentMode) return;
      let bytes = file;
      if (typeof position === "number") {
        // The batches kept for a handover up to this chunk's end are covered by it, and what a live
        // socket took before the move to segments is not sent again (the capture's WAV header is 44 bytes).
        const pcm = file.subarray(44);
        this.playbackSinceChunk = this.playbackSinceChunk.filter((block) => (block.position ?? 0) >= position + pcm.length / 2);
        const untaken = this.takenPlayback.untaken(pcm, position);
        if (untaken.length === 0) return;
        bytes = wavFile(untaken);
      }
      this.setPlaybackStatus(`Captured ${Math.round(bytes.length / 1024)} KB of computer playback; sending it to Groq…`);
      this.segments.queue("Customer", new Blob([bytes as BlobPart], { type: "audio/wav" }));
    } catch (error) {
      this.setPlaybackStatus(`Could not process captured app audio: ${errorText(error)}`);
    }
  }

  private onPlaybackFormat(payload: unknown): void {
    const format = payload as PlaybackFormat;
    if (!format || typeof format.sampleRate !== "number") return;
    // A new capture worker counts its samples from 0.
    this.takenPlayback.clear();
    this.update({ playbackFormat: { sampleRate: format.sampleRate, channels: format.channels } });
    if (format.sampleRate <= 16_000) {
      this.toFrame(
        `Playback is running in low-quality call mode (${format.sampleRate / 1000} kHz). If you use a Bluetooth headset, set the system output to its stereo "Headphones" device, not "Hands-Free".`,
      );
    }
  }

  // --- routing -----------------------------------------------------------------
  /** One 16 kHz PCM block of a speaker: kept in its ring, then to the recognizer or the live socket. */
  routePcm(speaker: Speaker, pcm: Uint8Array, base64: string | null = null, position?: number): void {
    if (!this.streaming || pcm.length === 0) return;
    if (!this.streamStart[speaker]) this.streamStart[speaker] = this.deps.clock.now();
    const block: RingBlock = { bytes: pcm, text: base64, sent: false, position };
    const ring = this.rings[speaker];
    ring.push(block);
    if (ring.length > pcmRingChunks) ring.splice(0, ring.length - pcmRingChunks);
    const switching = this.session?.switching;
    if (this.onDeviceActive && !switching) {
      void this.onDevice.feedBlock(speaker, block);
      return;
    }
    // A working live socket keeps the speaker's audio until the recognizer has taken over.
    this.sendLive(speaker, block);
    if (!block.sent && switching) {
      switching.then(
        () => void this.onDevice.feedBlock(speaker, block),
        () => {},
      );
    }
  }

  /** A reconnected socket gets first the speaker's blocks that no engine took while it was gone. */
  sendUnsent(speaker: Speaker): void {
    for (const block of this.rings[speaker]) {
      if (!block.sent) this.sendLive(speaker, block);
    }
  }

  /** One block to the speaker's live socket; what the playback's socket took is noted by sample position. */
  private sendLive(speaker: Speaker, block: RingBlock): void {
    block.sent = this.live.send(speaker, block.bytes);
    if (block.sent && block.position !== undefined) this.takenPlayback.add(block.position, block.position + block.bytes.length / 2);
  }

  /** Forgets the blocks kept for a replay: whatever they held is covered by another engine. */
  clearRings(): void {
    for (const speaker of SPEAKERS) this.rings[speaker] = [];
  }

  /** Segment transcription takes over mid-session: the microphone's first chunk starts with what no socket took. */
  recordFromRing(): void {
    if (this.recording) this.recording = this.rings.Agent.filter((block) => !block.sent).map((block) => block.bytes);
  }

  /** The recognizer takes over from segment transcription: each speaker's audio not yet in a chunk is replayed to it. */
  ringsFromChunksInProgress(): void {
    this.rings.Agent = (this.recording ?? []).map((bytes) => ({ bytes, text: null, sent: false }));
    if (this.recording) this.recording = [];
    this.rings.Customer = this.playbackSinceChunk;
    this.playbackSinceChunk = [];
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
    // The wizard's check lets go of what it holds first.
    await this.checking?.catch(() => {});
    const key = this.speechKey.trim() || String((await this.deps.invoke("get_deepgram_api_key")) ?? "").trim();
    if (!key && !this.onDevice.installed && !(await this.segments.available())) throw new Error(NOT_READY_TO_START);

    const session = new CaptureSession(this);
    this.session = session;
    this.streaming = true;
    this.onDeviceActive = false;
    this.segmentMode = false;
    this.clearRings();
    this.takenPlayback.clear();
    this.playbackSinceChunk = [];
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
      await this.startMicrophone();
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
      await this.onDevice.end(session, 0);
      this.onDeviceActive = false;
      await this.closeMicrophone("session");
      await this.endPlayback("session");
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
    const stopping = this.playback?.holder === "session" ? this.playback : null;
    const playbackEnd = this.segmentMode && stopping ? boundedWait(this.deps.clock, closeDrainMs) : null;
    this.playbackWait = playbackEnd && stopping ? { capture: stopping.capture, end: playbackEnd.end } : null;
    // What the recognizer was still to get is fed, then its last words come as finals.
    const recognizerEnded = this.onDevice.end(session);
    this.setEngineId("");
    const playbackStopped = this.endPlayback("session").then(() => {
      if (stopping) this.update({ playbackStatus: "Customer app audio capture stopped." });
    });
    await Promise.all([this.closeMicrophone("session"), recognizerEnded, playbackStopped, drained, playbackEnd?.ended]);
    this.playbackWait = null;
    this.segmentMode = false;
    const call = session ? await session.finish() : { hadCall: false, failure: null };
    this.update({ sessionRunning: false, setupStatus: this.stoppedText(call.hadCall, call.failure) });
    if (this.callCenter) this.props.onCallFinished();
  }

  /** What Stop says of the call: saved only when it was created and closed. */
  private stoppedText(hadCall: boolean, failure: string | null): string {
    if (!this.callCenter) return "Interview practice stopped. No call history was saved.";
    if (!hadCall) return `Duri Vizide stopped. No call was saved in Call History${failure ? `: ${failure}` : "."}`;
    if (failure) return `Duri Vizide stopped. The call could not be closed in Call History: ${failure}`;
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
