// Runs in Chromium: the capture engine with a real WebSocket to the fake live
// service, fed synthetic audio of both speakers as fast as it takes it.
import { CaptureCore } from "../src/capture/captureCore";
import { systemClock, type CaptureDeps, type MicSink } from "../src/capture/deps";
import { bytesToBase64, decimateTo16k } from "../src/capture/pcm";
import { openWebSocket } from "../src/platform/liveSocket";
import { checkNativeCall } from "../src/test/nativeContract";
import { loadTranscriptionPreferences } from "../src/transcript/preferences";

const CONTEXT_RATE = 48_000;
const BLOCK_FRAMES = 4096;
const CUSTOMER_EVENTS_PER_SECOND = 10;
const IDLE_MS = 20;

declare global {
  interface Window {
    captureBench: { start(): Promise<void>; feed(audioSeconds: number): Promise<number>; stop(): Promise<void> };
  }
}

const listeners = new Map<string, (payload: unknown) => void>();
let sink: MicSink | null = null;
const memory = new Map<string, string>();
const replies: Record<string, unknown> = { get_deepgram_api_key: "dg-bench-key", diagnose_deepgram: "OK", local_asr_model_installed: false, get_api_key: "" };
const deps: CaptureDeps = {
  invoke: async (command, args) => {
    checkNativeCall(command, args);
    return replies[command] ?? null;
  },
  listen: (event, handler) => {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  },
  openSocket: openWebSocket,
  fetch: (input, init) => fetch(input, init),
  clock: systemClock,
  media: {
    listInputs: async () => [],
    requestAccess: async () => {},
    openMicrophone: async (_options, micSink) => {
      sink = micSink;
      return { label: "", stop: async () => void (sink = null) };
    },
  },
  storage: { read: (key) => memory.get(key) ?? null, write: (key, value) => void memory.set(key, value), remove: (key) => void memory.delete(key) },
  localTime: () => new Date().toLocaleTimeString(),
};
const core = new CaptureCore(deps, loadTranscriptionPreferences({ read: (key) => memory.get(key) ?? null, write: (key, value) => void memory.set(key, value) }));
core.props = { ...core.props, companyId: 0 };
core.mount();

// A 440 Hz tone: a microphone block at the context's rate and a playback batch at 16 kHz.
const micBlock = Float32Array.from({ length: BLOCK_FRAMES }, (_, i) => 0.3 * Math.sin((2 * Math.PI * 440 * i) / CONTEXT_RATE));
const customerPcm = new Uint8Array(3_200);
for (let i = 0; i < 1_600; i += 1) new DataView(customerPcm.buffer).setInt16(i * 2, Math.round(9_000 * Math.sin((2 * Math.PI * 440 * i) / 16_000)), true);
const customerEvent = { pcm: bytesToBase64(customerPcm), position: 0 };

window.captureBench = {
  start: () => core.startSession(),
  /**
   * Main-thread milliseconds spent on `audioSeconds` of both speakers. Each audio
   * second is fed at once, then the page idles briefly so the socket drains as it
   * would with audio arriving in real time; only the busy time is counted.
   */
  async feed(audioSeconds) {
    const customer = listeners.get("native-customer-pcm")!;
    let micDue = 0;
    let busy = 0;
    for (let second = 0; second < audioSeconds; second += 1) {
      const began = performance.now();
      micDue += CONTEXT_RATE / BLOCK_FRAMES;
      for (; micDue >= 1; micDue -= 1) sink!.block(decimateTo16k(micBlock, CONTEXT_RATE));
      for (let i = 0; i < CUSTOMER_EVENTS_PER_SECOND; i += 1) customer(customerEvent);
      busy += performance.now() - began;
      await new Promise((idle) => setTimeout(idle, IDLE_MS));
    }
    return busy;
  },
  stop: () => core.stopSession(),
};
