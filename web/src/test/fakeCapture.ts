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

export interface TestCapture {
  core: CaptureCore;
  deps: CaptureDeps;
  calls: { command: string; args: Record<string, unknown> }[];
  commands: () => string[];
  sockets: FakeSocket[];
  segments: TranscriptSegment[];
  statuses: string[];
  finished: { count: number };
  storage: Map<string, string>;
  mic: { sink: MicSink | null; opened: number };
  emit(event: string, payload: unknown): void;
  socketFor(speaker: "Agent" | "Customer"): FakeSocket | undefined;
  unmount(): void;
}

export type Handler = FakeHandler;

export const defaultHandlers: Record<string, Handler> = {
  get_deepgram_api_key: () => "dg-key",
  diagnose_deepgram: () => "OK",
  create_call: () => ({ id: 11 }),
  create_random_call: () => ({ id: 12 }),
  finish_call: () => null,
  save_transcript_segment: () => null,
  start_system_audio_capture: () => null,
  stop_system_audio_capture: () => null,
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
  clock?: CaptureDeps["clock"];
  storage?: Record<string, string>;
}

export type FakeWorld = Omit<TestCapture, "core" | "segments" | "statuses" | "finished" | "unmount">;

/** The injected world alone: a recorded bridge, scripted sockets, a fake microphone, memory storage. */
export function createFakeWorld(options: TestCaptureOptions = {}): FakeWorld {
  const handlers = { ...defaultHandlers, ...options.handlers };
  const calls: TestCapture["calls"] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const sockets: FakeSocket[] = [];
  const storage = new Map<string, string>(Object.entries(options.storage ?? {}));
  const mic: TestCapture["mic"] = { sink: null, opened: 0 };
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
      listInputs: async () => options.devices ?? [{ deviceId: "mic-1", label: "Headset Microphone" }],
      requestAccess: async () => {},
      async openMicrophone(_options, sink) {
        await options.openMicrophone?.();
        mic.sink = sink;
        mic.opened += 1;
        return {
          stop: async () => {
            mic.sink = null;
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
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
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
  const finished = { count: 0 };
  core.props = {
    apiKey: "",
    companyId: 5,
    workMode: "call-center",
    onTranscript: (segment) => segments.push(segment),
    onCallFinished: () => (finished.count += 1),
    onTranscriptionStatus: (text) => statuses.push(text),
    ...options.props,
  };
  const unmount = core.mount();
  return { ...world, core, segments, statuses, finished, unmount };
}

export const settle = () => vi.advanceTimersByTimeAsync(0);
