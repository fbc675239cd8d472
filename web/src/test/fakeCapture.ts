// Fakes for the capture engine's injected world: scripted WebSockets, a
// microphone the test feeds, a recorded bridge, and memory storage.
import { vi } from "vitest";
import { CaptureCore, type CoreProps } from "../capture/captureCore";
import type { CaptureDeps, LiveSocket, MicSink } from "../capture/deps";
import { loadTranscriptionPreferences, type PreferenceStore, type TranscriptionPreferences } from "../transcript/preferences";
import type { TranscriptSegment } from "../transcript/segment";
import { fakeInvoke, type FakeHandler } from "./nativeContract";

const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/u;

export class FakeSocket implements LiveSocket {
  readyState = 0;
  readonly sent: (string | Uint8Array)[] = [];
  onopen: LiveSocket["onopen"] = null;
  onmessage: LiveSocket["onmessage"] = null;
  onerror: LiveSocket["onerror"] = null;
  onclose: LiveSocket["onclose"] = null;

  constructor(readonly url: string, readonly protocols: string[]) {}

  get query(): URLSearchParams {
    return new URL(this.url).searchParams;
  }
  get texts(): string[] {
    return this.sent.filter((item): item is string => typeof item === "string");
  }
  get binary(): Uint8Array[] {
    return this.sent.filter((item): item is Uint8Array => typeof item !== "string");
  }
  send(data: string | ArrayBufferLike | ArrayBufferView): void {
    if (this.readyState !== 1) throw new Error("not open");
    this.sent.push(typeof data === "string" ? data : new Uint8Array(data as ArrayBuffer));
  }
  close(): void {
    if (this.readyState >= 2) return;
    this.readyState = 2;
    queueMicrotask(() => this.serverClose(1005, ""));
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  message(body: unknown): void {
    this.onmessage?.({ data: typeof body === "string" ? body : JSON.stringify(body) });
  }
  fail(): void {
    this.onerror?.({});
    this.serverClose(1006, "");
  }
  serverClose(code: number, reason: string): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }
}

/** What a new socket does: open at once, fail at once, or wait for the test. */
export type SocketScript = (socket: FakeSocket) => "open" | "fail" | "hang";

/**
 * The native playback capture as the native side keeps it: one slot, filled by
 * a start (refused while filled, a failed capture included) and emptied by a stop.
 */
export interface FakePlayback {
  /** The number of the capture in the slot; null when the slot is empty. */
  running: number | null;
  /** The capture in the slot has reported its failure (it stays in the slot until a stop). */
  failed: boolean;
  /** Captures started so far; the next one gets this plus one. */
  started: number;
}

export const PLAYBACK_ALREADY_RUNNING = "Computer playback capture is already running.";

export interface TestCapture {
  core: CaptureCore;
  deps: CaptureDeps;
  calls: { command: string; args: Record<string, unknown> }[];
  commands: () => string[];
  sockets: FakeSocket[];
  segments: TranscriptSegment[];
  statuses: string[];
  /** What the engine raised on the dashboard's banner. */
  banners: string[];
  finished: { count: number };
  storage: Map<string, string>;
  /** The open microphone's sink and device; `opened` counts opens, `open` the microphones open now. */
  mic: { sink: MicSink | null; opened: number; open: number; deviceIds: string[] };
  playback: FakePlayback;
  /** The running capture fails as the native side reports it; its slot stays filled. */
  failPlayback(reason?: string): void;
  /** An event as the native side sends it: a capture event as the newest capture's (as the native side numbers them). */
  emit(event: string, payload: unknown): void;
  /** A capture event of capture `capture`, a stopped one's say. */
  emitOf(capture: number, event: string, payload: unknown): void;
  socketFor(speaker: "Agent" | "Customer"): FakeSocket | undefined;
  unmount(): void;
}

export type Handler = FakeHandler;

const DEVICES = [{ deviceId: "mic-1", label: "Headset Microphone" }];

/** The native capture's events: each carries the number of the capture that sent it. */
const CAPTURE_EVENTS = new Set(["native-playback-level", "native-playback-status", "native-customer-pcm", "native-customer-audio", "native-playback-format"]);

export const defaultHandlers: Record<string, Handler> = {
  get_deepgram_api_key: () => "dg-key",
  diagnose_deepgram: () => "OK",
  create_call: () => ({ id: 11 }),
  create_random_call: () => ({ id: 12 }),
  finish_call: () => null,
  save_transcript_segment: () => null,
  start_local_transcription: () => null,
  stop_local_transcription: () => null,
  feed_local_audio: () => null,
  local_asr_model_installed: () => false,
  download_local_asr_model: () => null,
  get_api_key: () => "",
  save_deepgram_api_key: () => null,
};

export function memoryPreferences(values: Record<string, string> = {}): TranscriptionPreferences {
  const map = new Map(Object.entries(values));
  const store: PreferenceStore = { read: (key) => map.get(key) ?? null, write: (key, value) => void map.set(key, value) };
  return loadTranscriptionPreferences(store);
}

export interface TestCaptureOptions {
  handlers?: Record<string, Handler>;
  script?: SocketScript;
  fetch?: typeof fetch;
  preferences?: Partial<TranscriptionPreferences>;
  props?: Partial<CoreProps>;
  devices?: { deviceId: string; label: string }[];
  openMicrophone?: () => Promise<void>;
  /** Replaces the access request; by default it succeeds unless no input exists. */
  requestAccess?: () => Promise<void>;
  clock?: CaptureDeps["clock"];
  storage?: Record<string, string>;
}

export type FakeWorld = Omit<TestCapture, "core" | "segments" | "statuses" | "banners" | "finished" | "unmount">;

/** The two playback commands over one slot, as the native side answers them. */
function playbackSlot(playback: FakePlayback): Record<string, Handler> {
  return {
    start_system_audio_capture: () => {
      if (playback.running !== null) throw PLAYBACK_ALREADY_RUNNING;
      playback.started += 1;
      playback.running = playback.started;
      playback.failed = false;
      return { capture: playback.running };
    },
    stop_system_audio_capture: () => {
      playback.running = null;
      playback.failed = false;
      return null;
    },
  };
}

/** The injected world alone: a recorded bridge, scripted sockets, a fake microphone, memory storage. */
export function createFakeWorld(options: TestCaptureOptions = {}): FakeWorld {
  const playback: FakePlayback = { running: null, failed: false, started: 0 };
  const handlers = { ...defaultHandlers, ...playbackSlot(playback), ...options.handlers };
  const calls: TestCapture["calls"] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const sockets: FakeSocket[] = [];
  const storage = new Map<string, string>(Object.entries(options.storage ?? {}));
  const mic: TestCapture["mic"] = { sink: null, opened: 0, open: 0, deviceIds: [] };
  const send = (event: string, payload: unknown) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  const emitOf = (capture: number, event: string, payload: unknown) => send(event, { capture, payload });
  const emit = (event: string, payload: unknown) =>
    CAPTURE_EVENTS.has(event) ? emitOf(playback.started, event, payload) : send(event, payload);
  const script = options.script ?? (() => "open");
  const deps: CaptureDeps = {
    invoke: fakeInvoke(handlers, calls),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => void set.delete(handler);
    },
    openSocket(url, protocols) {
      if (!protocols.every((protocol) => TOKEN.test(protocol))) throw new SyntaxError("The subprotocol is invalid.");
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      const action = script(socket);
      if (action === "open") queueMicrotask(() => socket.open());
      if (action === "fail") queueMicrotask(() => socket.fail());
      return socket;
    },
    fetch: options.fetch ?? (() => Promise.reject(new Error("no network"))),
    clock: options.clock ?? {
      now: () => Date.now(),
      setTimeout: (run, ms) => setTimeout(run, ms),
      clearTimeout: (handle) => clearTimeout(handle as number),
      setInterval: (run, ms) => setInterval(run, ms),
      clearInterval: (handle) => clearInterval(handle as number),
    },
    media: {
      listInputs: async () => options.devices ?? DEVICES,
      requestAccess: async () => {
        if (options.requestAccess) return options.requestAccess();
        // As WebKitGTK: with no input (or only monitors, which it does not list) the request is refused as a constraint.
        if ((options.devices ?? DEVICES).length === 0) throw new DOMException("Invalid constraint", "OverconstrainedError");
      },
      async openMicrophone(opening, sink) {
        await options.openMicrophone?.();
        // As the web view: with no input at all nothing opens (a device that is gone falls back to the default).
        if ((options.devices ?? DEVICES).length === 0) throw new DOMException("Requested device not found", "NotFoundError");
        mic.sink = sink;
        mic.opened += 1;
        mic.open += 1;
        mic.deviceIds.push(opening.deviceId);
        let open = true;
        return {
          label: (options.devices ?? DEVICES).find((device) => device.deviceId === opening.deviceId)?.label ?? "Default",
          stop: async () => {
            if (open) mic.open -= 1;
            open = false;
            if (mic.sink === sink) mic.sink = null;
          },
        };
      },
    },
    storage: { read: (key) => storage.get(key) ?? null, write: (key, value) => void storage.set(key, value), remove: (key) => void storage.delete(key) },
    localTime: () => "10:00:00",
  };
  return {
    deps,
    calls,
    commands: () => calls.map((call) => call.command),
    sockets,
    storage,
    mic,
    playback,
    emit,
    emitOf,
    failPlayback(reason = "the sound server went away") {
      playback.failed = true;
      emit("native-playback-status", `Computer audio capture failed: ${reason}`);
    },
    socketFor(speaker) {
      const open = sockets.filter((socket) => (speaker === "Customer") === socket.query.has("diarize") && socket.readyState === 1);
      return open[open.length - 1];
    },
  };
}

/** A mounted engine (tests of timing run vi.useFakeTimers first). */
export function createTestCapture(options: TestCaptureOptions = {}): TestCapture {
  const world = createFakeWorld(options);
  const core = new CaptureCore(world.deps, { ...memoryPreferences(), ...options.preferences });
  const segments: TranscriptSegment[] = [];
  const statuses: string[] = [];
  const banners: string[] = [];
  const finished = { count: 0 };
  core.props = {
    apiKey: "",
    companyId: 5,
    workMode: "call-center",
    onTranscript: (segment) => segments.push(segment),
    onCallFinished: () => (finished.count += 1),
    onTranscriptionStatus: (text) => statuses.push(text),
    onBanner: (text) => banners.push(text),
    ...options.props,
  };
  const unmount = core.mount();
  return { ...world, core, segments, statuses, banners, finished, unmount };
}

export const settle = () => vi.advanceTimersByTimeAsync(0);

/** The arguments of every call of one command, in order. */
export const argsOf = (t: TestCapture, command: string) => t.calls.filter((call) => call.command === command).map((call) => call.args);

/** A blob's bytes (jsdom's Blob has no arrayBuffer()). */
export const bytesOf = (blob: Blob) =>
  new Promise<Uint8Array>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.readAsArrayBuffer(blob);
  });

/** A segment endpoint that answers only when the test says, in request order. */
export function heldEndpoint() {
  const waiting: ((response: Response) => void)[] = [];
  const fetch = (() => new Promise<Response>((answer) => waiting.push(answer))) as unknown as typeof globalThis.fetch;
  const answer = (text: string) =>
    waiting.shift()!(new Response(JSON.stringify({ text, language: "en", segments: [{ no_speech_prob: 0.1, avg_logprob: -0.2 }] }), { status: 200 }));
  return { fetch, answer, waiting };
}
