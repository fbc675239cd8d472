// Audio moving between engines (live sockets, segment uploads, the on-device
// recognizer) across losses, switches, Stop and the next Start: each block
// reaches one engine once, and its words land in the call it was heard in.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { argsOf, bytesOf, createTestCapture, heldEndpoint, settle, type TestCapture } from "../test/fakeCapture";
import { bytesToBase64, wavFile } from "./pcm";

const block = (value: number, samples = 4) => new Uint8Array(samples * 2).fill(value);
const interim = (text: string) => ({ type: "Results", is_final: false, speech_final: false, channel: { alternatives: [{ transcript: text, words: [] }] } });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function started(options: Parameters<typeof createTestCapture>[0] = {}): Promise<TestCapture> {
  const t = createTestCapture(options);
  await settle();
  await t.core.startSession().then(settle);
  return t;
}

describe("a lost live socket", () => {
  it("clears its speaker's interim at the loss: the reconnected socket starts from nothing", async () => {
    const t = await started();
    const customer = t.socketFor("Customer")!;
    customer.message(interim("Where is my"));
    customer.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600);
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream reconnected.");
    expect(t.segments.map((s) => [s.speaker, s.text, s.isFinal])).toEqual([
      ["Customer", "Where is my", false],
      ["Customer", "", true],
    ]);
    expect(t.commands()).not.toContain("save_transcript_segment");
  });
});

describe("a reconnected live socket", () => {
  it("first gets the speaker's audio that no socket took while it was gone", async () => {
    const t = await started();
    const batch = (value: number) => t.emit("native-customer-pcm", { pcm: bytesToBase64(block(value)), position: (value - 1) * 4 });
    batch(1);
    t.socketFor("Customer")!.serverClose(1006, "");
    batch(2);
    await vi.advanceTimersByTimeAsync(600);
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream reconnected.");
    batch(3);
    expect(t.socketFor("Customer")!.binary).toEqual([block(2), block(3)]);
  });
});

describe("the switch to the on-device recognizer", () => {
  it("happens once per session: a late no-credit error of a draining socket replays nothing", async () => {
    let opens = 0;
    const t = await started({ script: () => (++opens > 2 ? "fail" : "open"), handlers: { local_asr_model_installed: () => true } });
    const agent = t.socketFor("Agent")!;
    t.socketFor("Customer")!.serverClose(1006, "");
    t.emit("native-customer-pcm", { pcm: bytesToBase64(block(3)), position: 0 });
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    await settle();
    expect(t.core.view.engineId).toBe("local");
    // The Agent's socket still drains its last finals when the service gives up on the project.
    agent.message({ err_code: "ASR_PAYMENT_REQUIRED", err_msg: "Insufficient credit." });
    await vi.advanceTimersByTimeAsync(1_500);
    expect(t.commands().filter((c) => c === "start_local_transcription")).toHaveLength(1);
    expect(argsOf(t, "feed_local_audio").map((a) => [a.speaker, a.audioBase64])).toEqual([["Customer", bytesToBase64(block(3))]]);
    expect(t.core.view.engineId).toBe("local");
  });
});

describe("the move from live streaming to segment uploads", () => {
  it("uploads of the playback's first chunk only the samples no socket took", async () => {
    let opens = 0;
    const t = await started({ props: { apiKey: "gsk-1" }, script: () => (++opens <= 2 ? "open" : "fail") });
    const chunks: Blob[] = [];
    vi.spyOn(t.core.segments, "queue").mockImplementation((speaker, chunk) => void (speaker === "Customer" && chunks.push(chunk)));
    const customer = t.socketFor("Customer")!;
    // Batches of four samples, with the place of their first sample in the capture's stream.
    const batch = (value: number) => t.emit("native-customer-pcm", { pcm: bytesToBase64(block(value)), position: (value - 1) * 4 });
    batch(1);
    batch(2);
    expect(customer.binary).toEqual([block(1), block(2)]);
    customer.serverClose(1006, "");
    batch(3);
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    expect(t.core.view.engineId).toBe("groq");
    batch(4);
    // The chunk the capture was filling holds all four batches; the socket finalised the first two.
    t.emit("native-customer-audio", { wav: bytesToBase64(wavFile([block(1), block(2), block(3), block(4)])), position: 0 });
    expect(chunks).toHaveLength(1);
    vi.useRealTimers();
    expect(await bytesOf(chunks[0])).toEqual(wavFile([block(3), block(4)]));
  });
});

describe("segment uploads across Stop and the next Start", () => {

  it("a Start during an upload leaves the stopped call's queued chunks to be transcribed into that call", async () => {
    const endpoint = heldEndpoint();
    let nextCall = 11;
    const t = await started({
      fetch: endpoint.fetch,
      props: { apiKey: "gsk-1" },
      preferences: { silenceDetection: false },
      handlers: {
        get_deepgram_api_key: () => null,
        create_call: () => ({ id: nextCall++ }),
        // The stopped call's last line is refused: that is not news on the next session's line.
        save_transcript_segment: ({ text }) => (text === "It left the warehouse today." ? Promise.reject("database is locked") : null),
      },
    });
    expect(t.core.view.engineId).toBe("groq");
    const chunk = (value: number) => new Blob([wavFile([block(value, 800)]) as BlobPart], { type: "audio/wav" });
    // Each speaker has an upload under way and a chunk behind it; the microphone's last one comes at Stop.
    t.core.segments.queue("Customer", chunk(1));
    t.core.segments.queue("Customer", chunk(2));
    t.core.segments.queue("Agent", chunk(3));
    t.mic.sink!.block(block(4, 800));
    await vi.waitFor(() => expect(endpoint.waiting).toHaveLength(2));
    const stopping = t.core.stopSession();
    await vi.advanceTimersByTimeAsync(1_500);
    await stopping;
    await t.core.startSession();
    const shownBefore = t.segments.length;
    endpoint.answer("Where is my order?");
    endpoint.answer("Let me look it up.");
    await vi.waitFor(() => expect(endpoint.waiting).toHaveLength(2));
    endpoint.answer("It was due on Monday.");
    endpoint.answer("It left the warehouse today.");
    await vi.advanceTimersByTimeAsync(1_200);
    const saved = argsOf(t, "save_transcript_segment").map((a) => [a.callId, a.speaker, a.text]);
    expect(saved).toEqual([
      [11, "Customer", "Where is my order?"],
      [11, "Agent", "Let me look it up."],
      [11, "Customer", "It was due on Monday."],
      [11, "Agent", "It left the warehouse today."],
    ]);
    // Nothing of the stopped call is shown in the new one.
    expect(t.segments.slice(shownBefore)).toEqual([]);
    expect(t.statuses.filter((s) => s.includes("previous session was dropped") || s.includes("could not be saved"))).toEqual([]);
  });
});

describe("Stop of the on-device recognizer", () => {
  it("feeds what is queued, then ends the recognizer, whose last words are saved into the call before it is closed", async () => {
    const held: (() => void)[] = [];
    let t: TestCapture | null = null;
    t = await started({
      script: () => "fail",
      handlers: {
        local_asr_model_installed: () => true,
        feed_local_audio: () => new Promise<null>((fed) => held.push(() => fed(null))),
        // The recognizer finishes the utterance in progress before it replies.
        stop_local_transcription: () => {
          t!.emit("streaming-transcript-update", { speaker: "Agent", text: "that is all for today", isFinal: true, engine: "sherpa-onnx" });
          return null;
        },
      },
    });
    expect(t.core.view.engineId).toBe("local");
    for (let i = 0; i < 3; i += 1) t.mic.sink!.block(block(i));
    await settle();
    const stopping = t.core.stopSession();
    while (held.length) {
      held.shift()!();
      await settle();
    }
    await vi.advanceTimersByTimeAsync(1_500);
    await stopping;
    const order = t.calls.map((c) => c.command).filter((c) => ["feed_local_audio", "stop_local_transcription", "save_transcript_segment", "finish_call"].includes(c));
    expect(order).toEqual(["feed_local_audio", "feed_local_audio", "feed_local_audio", "stop_local_transcription", "save_transcript_segment", "finish_call"]);
    expect(argsOf(t, "save_transcript_segment")[0]).toMatchObject({ callId: 11, speaker: "Agent", text: "that is all for today" });
  });
});

describe("Stop of the on-device recognizer, slow to finish", () => {
  it("does not wait past its bound, and the late last words still go into the stopped call only", async () => {
    let finish: () => void = () => {};
    // The recognizer's commands run in order: a start waits for the stop before it.
    let lane: Promise<unknown> = Promise.resolve();
    let nextCall = 11;
    let t: TestCapture | null = null;
    t = await started({
      script: () => "fail",
      handlers: {
        local_asr_model_installed: () => true,
        create_call: () => ({ id: nextCall++ }),
        start_local_transcription: () => lane.then(() => null),
        stop_local_transcription: () =>
          (lane = new Promise<null>((stopped) => {
            finish = () => {
              t!.emit("streaming-transcript-update", { speaker: "Customer", text: "and that was my order", isFinal: true, engine: "sherpa-onnx" });
              stopped(null);
            };
          })),
      },
    });
    const stopping = t.core.stopSession();
    await vi.advanceTimersByTimeAsync(1_500);
    await stopping;
    const starting = t.core.startSession();
    await settle();
    const shownBefore = t.segments.length;
    finish();
    await starting;
    await settle();
    expect(argsOf(t, "save_transcript_segment").map((a) => [a.callId, a.text])).toEqual([[11, "and that was my order"]]);
    expect(t.segments.slice(shownBefore)).toEqual([]);
  });
});

describe("segment transcription handing over to the on-device recognizer", () => {
  it("a refused key hands each speaker's audio not yet in a chunk to the recognizer, before what follows", async () => {
    const refused = (async () => new Response(JSON.stringify({ error: "invalid api key" }), { status: 401 })) as unknown as typeof fetch;
    const t = await started({
      fetch: refused,
      props: { apiKey: "gsk-1" },
      preferences: { silenceDetection: false },
      handlers: { get_deepgram_api_key: () => null, local_asr_model_installed: () => true },
    });
    expect(t.core.view.engineId).toBe("groq");
    const batch = (value: number) => t.emit("native-customer-pcm", { pcm: bytesToBase64(block(value)), position: (value - 11) * 4 });
    t.mic.sink!.block(block(1));
    t.mic.sink!.block(block(2));
    batch(11);
    batch(12);
    t.core.segments.queue("Agent", new Blob([wavFile([block(9, 800)]) as BlobPart], { type: "audio/wav" }));
    await vi.waitFor(() => expect(t.core.view.engineId).toBe("local"));
    // The chunk the capture was filling arrives after the switch: the recognizer has its audio already.
    const uploads = vi.spyOn(t.core.segments, "queue");
    t.emit("native-customer-audio", { wav: bytesToBase64(wavFile([block(11), block(12)])), position: 0 });
    t.mic.sink!.block(block(3));
    batch(13);
    await settle();
    expect(uploads).not.toHaveBeenCalled();
    expect(argsOf(t, "feed_local_audio").map((a) => [a.speaker, a.audioBase64])).toEqual([
      ["Agent", bytesToBase64(block(1))],
      ["Agent", bytesToBase64(block(2))],
      ["Customer", bytesToBase64(block(11))],
      ["Customer", bytesToBase64(block(12))],
      ["Agent", bytesToBase64(block(3))],
      ["Customer", bytesToBase64(block(13))],
    ]);
  });
});
