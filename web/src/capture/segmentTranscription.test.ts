// @vitest-environment node
// Segment transcription against a fake endpoint over real HTTP, on a clock that
// runs a hundred times faster (the waits it was asked for are recorded).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeTranscription, type FakeTranscription } from "../../e2e/support/fakeTranscription";
import { AI_ENDPOINT_KEY } from "../platform/storageKeys";
import { createTestCapture, type TestCapture } from "../test/fakeCapture";
import type { Clock } from "./deps";
import { segmentAttemptTimeoutMs } from "./segmentTranscription";
import { wavFile } from "./pcm";
import { bytesToBase64 } from "./pcm";

let endpoint: FakeTranscription;
const waits: number[] = [];
const fastClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => {
    waits.push(ms);
    // A request's time-out keeps 2 s of real time: a busy machine answers a real request slower than 300 ms.
    return setTimeout(run, ms === segmentAttemptTimeoutMs ? 2_000 : ms / 100);
  },
  clearTimeout: (handle) => clearTimeout(handle as NodeJS.Timeout),
  setInterval: (run, ms) => setInterval(run, ms / 100),
  clearInterval: (handle) => clearInterval(handle as NodeJS.Timeout),
};

const speech = () => {
  const pcm = new Uint8Array(16_000 * 2);
  const view = new DataView(pcm.buffer);
  for (let i = 0; i < 16_000; i += 1) view.setInt16(i * 2, Math.round(Math.sin(i / 8) * 8_000), true);
  return new Blob([wavFile([pcm]) as BlobPart], { type: "audio/wav" });
};
const silence = () => new Blob([wavFile([new Uint8Array(32_000)]) as BlobPart], { type: "audio/wav" });
const ok = (text: string, extra: object = {}) => ({ status: 200, body: { text, language: "English", segments: [{ no_speech_prob: 0.1, avg_logprob: -0.2 }], ...extra } });

beforeEach(async () => {
  endpoint = await startFakeTranscription();
  waits.length = 0;
});
afterEach(async () => {
  await endpoint.close();
});

async function segmentSession(options: Parameters<typeof createTestCapture>[0] = {}): Promise<TestCapture> {
  const t = createTestCapture({
    clock: fastClock,
    fetch: (input, init) => fetch(input, init),
    handlers: { get_deepgram_api_key: () => null },
    props: { apiKey: "gsk-test" },
    preferences: { speechEndpoint: endpoint.url },
    storage: { [AI_ENDPOINT_KEY]: `http://${new URL(endpoint.url).host}/openai/v1/chat/completions` },
    ...options,
  });
  await t.core.startSession();
  expect(t.core.view.engineId).toBe("groq");
  return t;
}

const idle = (t: TestCapture) => vi.waitFor(() => expect(t.core.view.transcriptionStatus).not.toMatch(/^Transcribing/u), { timeout: 15_000 });

// Real sockets on a shared machine: generous limits, no time asserted.
describe("segment transcription", { timeout: 30_000 }, () => {
  it("uploads a WAV chunk as a multipart form and saves the segment with its latencies", async () => {
    endpoint.script.push(ok("Hello, I need help with my order."));
    const t = await segmentSession({ preferences: { speechEndpoint: endpoint.url, systemLanguage: "tl" } });
    t.emit("native-customer-audio", { wav: bytesToBase64(new Uint8Array(await speech().arrayBuffer())), position: 0 });
    await vi.waitFor(() => expect(t.commands()).toContain("save_transcript_segment"), { timeout: 15_000 });
    const [request] = endpoint.requests;
    expect(request.authorization).toBe("Bearer gsk-test");
    expect(request.fields).toEqual({ model: "whisper-large-v3-turbo", response_format: "verbose_json", temperature: "0", language: "tl" });
    expect(request.fileName).toMatch(/^customer-\d+\.wav$/u);
    const saved = t.calls.find((c) => c.command === "save_transcript_segment")!.args;
    expect(saved).toMatchObject({ callId: 11, speaker: "Customer", text: "Hello, I need help with my order.", captureLatencyMs: 8_000 });
    expect(typeof saved.processingLatencyMs).toBe("number");
    expect(t.segments[0]).toMatchObject({ engine: "Groq Whisper", isFinal: true, turnEnd: true, language: "English", quality: "" });
    expect(t.core.view.playbackStatus).toBe("Groq detected English and returned 7 Customer word(s) from playback.");
  });

  it("retries 503 twice after 900 and 1,800 ms and then succeeds", async () => {
    endpoint.script.push({ status: 503, body: "busy" }, { status: 503, body: "busy" }, ok("Three is enough here."));
    const t = await segmentSession();
    t.core.segments.queue("Agent", speech());
    await vi.waitFor(() => expect(t.segments).toHaveLength(1), { timeout: 15_000 });
    expect(endpoint.requests).toHaveLength(3);
    expect(waits).toEqual(expect.arrayContaining([900, 1_800]));
  });

  it.each([
    [[{ status: 429, body: "slow down" }, { status: 429, body: "slow down" }, { status: 429, body: "slow down" }], 3, "Transcription request failed after retries: HTTP 429: slow down"],
    [[{ hang: true as const }, { hang: true as const }, { hang: true as const }], 3, "Transcription request failed after retries: no answer within 30 seconds"],
    [[{ status: 400, body: { error: "bad file" } }], 1, 'Groq transcription returned HTTP 400: {"error":"bad file"}'],
  ])("reports %j after %i request(s)", async (script, requests, text) => {
    endpoint.script.push(...script);
    const t = await segmentSession();
    t.core.segments.queue("Agent", speech());
    await vi.waitFor(() => expect(t.core.view.transcriptionStatus).toBe(`Automatic agent transcription failed: Error: ${text}`), { timeout: 15_000 });
    expect(endpoint.requests).toHaveLength(requests);
  });

  it("moves to the on-device recognizer when the endpoint refuses the key", async () => {
    endpoint.script.push({ status: 401, body: { error: "invalid api key" } });
    const t = await segmentSession({ handlers: { get_deepgram_api_key: () => null, local_asr_model_installed: () => true } });
    t.core.segments.queue("Agent", speech());
    await vi.waitFor(() => expect(t.core.view.engineId).toBe("local"), { timeout: 15_000 });
    expect(t.core.segmentMode).toBe(false);
    expect(t.core.streaming).toBe(true);
    t.mic.sink!.block(new Uint8Array(8));
    await vi.waitFor(() => expect(t.commands()).toContain("feed_local_audio"), { timeout: 15_000 });
    expect(endpoint.requests).toHaveLength(1);
  });

  it("skips near-silent chunks without uploading them", async () => {
    const t = await segmentSession();
    t.core.segments.queue("Agent", silence());
    await vi.waitFor(() => expect(t.core.view.transcriptionStatus).toBe("Agent: quiet segment skipped by silence detection."), { timeout: 15_000 });
    expect(endpoint.requests).toHaveLength(0);
  });

  it("drops a fifth waiting chunk of one speaker only, and starts each session with an empty queue", async () => {
    endpoint.script.push(...Array.from({ length: 12 }, () => ({ hang: true as const })));
    const t = await segmentSession();
    for (let i = 0; i < 5; i += 1) t.core.segments.queue("Agent", speech());
    expect(t.core.view.transcriptionStatus).toBe("Agent queue is full (4 pending). A segment was skipped to prevent growing delay.");
    const full = () => t.statuses.filter((text) => text.includes("queue is full"));
    t.core.segments.queue("Customer", speech());
    await t.core.stopSession();
    await t.core.startSession();
    t.core.segments.queue("Agent", speech());
    expect(full()).toEqual(["Agent queue is full (4 pending). A segment was skipped to prevent growing delay."]);
    await t.core.stopSession();
  });

  it("turns the microphone's PCM into WAV chunks of the chosen length", async () => {
    endpoint.script.push(ok("I can help with that today."));
    const t = await segmentSession();
    const pcm = new Uint8Array(await speech().arrayBuffer()).subarray(44);
    t.mic.sink!.block(pcm);
    await vi.waitFor(() => expect(endpoint.requests).toHaveLength(1), { timeout: 15_000 });
    expect(endpoint.requests[0].fileName).toMatch(/^agent-\d+\.wav$/u);
    expect(endpoint.requests[0].fileBytes.subarray(44)).toEqual(pcm);
    await idle(t);
  });
});
