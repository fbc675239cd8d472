// What the capture engine needs from the outside world, injected so tests hand
// in fakes: the native bridge, sockets, HTTP, time, media and local storage.
import type { AudioInput } from "../transcript/settings/AudioDevicePanels";

/** The part of a WebSocket the live client uses. */
export interface LiveSocket {
  readonly readyState: number;
  send(data: string | ArrayBufferLike | ArrayBufferView): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { code: number; reason: string }) => void) | null;
}

export const SOCKET_OPEN = 1;
export const SOCKET_CLOSING = 2;

/** May throw (a key that is not a valid subprotocol token does). */
export type SocketFactory = (url: string, protocols: string[]) => LiveSocket;

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

/** A wait that ends when `end` is called or after `ms`, whichever comes first. */
export function boundedWait(clock: Clock, ms: number): { ended: Promise<void>; end: () => void } {
  let end = () => {};
  const ended = new Promise<void>((resolve) => {
    const timer = clock.setTimeout(resolve, ms);
    end = () => {
      clock.clearTimeout(timer);
      resolve();
    };
  });
  return { ended, end };
}

/** Resolved at call time, so fake timers installed by a test apply. */
export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface MicOptions {
  /** Empty: the system's default input. */
  deviceId: string;
  echoCancellation: boolean;
  noiseSuppression: boolean;
  autoGainControl: boolean;
}

/** Where an open microphone delivers: 16 kHz PCM blocks, meter levels, the end of its tracks. */
export interface MicSink {
  block(pcm: Uint8Array): void;
  level(value: number): void;
  ended(): void;
}

export interface MicCapture {
  /** The label of its first track; empty when the platform names none. */
  readonly label: string;
  stop(): Promise<void>;
}

export interface MediaAccess {
  listInputs(): Promise<AudioInput[]>;
  /** Asks for access once and lets go of the capture at once. */
  requestAccess(): Promise<void>;
  /** Opens the microphone and its graph; on failure everything opened is closed again. */
  openMicrophone(options: MicOptions, sink: MicSink): Promise<MicCapture>;
}

export interface KeyValueStore {
  read(key: string): string | null;
  write(key: string, value: string): void;
  remove(key: string): void;
}

export interface CaptureDeps {
  invoke(command: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  openSocket: SocketFactory;
  fetch: typeof fetch;
  clock: Clock;
  media: MediaAccess;
  storage: KeyValueStore;
  /** Local time of day as text, for a segment's `at`. */
  localTime(): string;
}
