// Audio moving between engines (live sockets, segment uploads, the on-device
// recognizer) across losses, switches, Stop and the next Start: each block
// reaches one engine once, and its words land in the call it was heard in.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTestCapture, settle, type TestCapture } from "../test/fakeCapture";
import { bytesToBase64 } from "./pcm";

const block = (value: number, samples = 4) => new Uint8Array(samples * 2).fill(value);
const interim = (text: string) => ({ type: "Results", is_final: false, speech_final: false, channel: { alternatives: [{ transcript: text, words: [] }] } });
const argsOf = (t: TestCapture, command: string) => t.calls.filter((call) => call.command === command).map((call) => call.args);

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

describe("the switch to the on-device recognizer", () => {
  it("happens once per session: a late no-credit error of a draining socket replays nothing", async () => {
    let opens = 0;
    const t = await started({ script: () => (++opens > 2 ? "fail" : "open"), handlers: { local_asr_model_installed: () => true } });
    const agent = t.socketFor("Agent")!;
    t.socketFor("Customer")!.serverClose(1006, "");
    t.emit("native-customer-pcm", bytesToBase64(block(3)));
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
