// Generated runs of socket losses, switches to the on-device recognizer, Stop and
// Start over the other party's numbered playback batches: each batch's words are
// saved at most once, and into the call of the session it was heard in.
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTestCapture, settle, type FakeSocket, type TestCapture } from "../test/fakeCapture";
import { base64ToBytes, bytesToBase64 } from "./pcm";

type Action = { kind: "batch" } | { kind: "lose" } | { kind: "switch" } | { kind: "wait"; ms: number } | { kind: "restart" };

const action: fc.Arbitrary<Action> = fc.oneof(
  { weight: 5, arbitrary: fc.constant({ kind: "batch" as const }) },
  fc.constant({ kind: "lose" as const }),
  fc.constant({ kind: "switch" as const }),
  fc.constant({ kind: "restart" as const }),
  fc.integer({ min: 0, max: 2_000 }).map((ms) => ({ kind: "wait" as const, ms })),
);

/** A batch of four samples, each holding the batch's number. */
const batchOf = (id: number) => new Uint8Array(new Int16Array(4).fill(id).buffer);
const idOf = (pcm: Uint8Array) => new Int16Array(pcm.buffer, pcm.byteOffset, 1)[0];
const words = (id: number) => `order number ${id} please`;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Both engines say the number of every batch they are given, at once. */
function world(): { t: TestCapture; customer: () => FakeSocket | undefined } {
  let nextCall = 11;
  let t: TestCapture | null = null;
  const say = (socket: FakeSocket, data: Uint8Array) =>
    queueMicrotask(() => socket.message({ type: "Results", is_final: true, speech_final: true, channel: { alternatives: [{ transcript: words(idOf(data)), words: [] }] } }));
  t = createTestCapture({
    script: (socket) => {
      const send = socket.send.bind(socket);
      socket.send = (data) => {
        send(data);
        if (typeof data !== "string") say(socket, data as Uint8Array);
      };
      return "open";
    },
    handlers: {
      local_asr_model_installed: () => true,
      create_call: () => ({ id: nextCall++ }),
      feed_local_audio: (args) => {
        const { speaker, audioBase64 } = args as { speaker: string; audioBase64: string };
        t!.emit("streaming-transcript-update", { speaker, text: words(idOf(base64ToBytes(audioBase64))), isFinal: true, engine: "sherpa-onnx" });
        return null;
      },
    },
  });
  return { t, customer: () => t!.socketFor("Customer") };
}

describe("audio moving between engines", () => {
  it("each playback batch's words are saved at most once, into the call it was heard in", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(action, { maxLength: 30 }), async (actions) => {
        const { t, customer } = world();
        await settle();
        await t.core.startSession();
        await settle();
        const heardIn = new Map<number, number | null>();
        let id = 0;
        const stop = async () => {
          const stopping = t.core.stopSession();
          await vi.advanceTimersByTimeAsync(1_500);
          await stopping;
        };
        for (const step of actions) {
          if (step.kind === "batch") {
            id += 1;
            heardIn.set(id, t.core.session!.callId);
            t.emit("native-customer-pcm", { pcm: bytesToBase64(batchOf(id)), position: (id - 1) * 4 });
          } else if (step.kind === "lose") {
            customer()?.serverClose(1006, "");
          } else if (step.kind === "switch") {
            t.core.onDevice.switchByRequest();
          } else if (step.kind === "wait") {
            await vi.advanceTimersByTimeAsync(step.ms);
          } else {
            await stop();
            await t.core.startSession();
          }
          await settle();
        }
        await stop();
        await vi.advanceTimersByTimeAsync(2_000);
        const saved = t.calls.filter((c) => c.command === "save_transcript_segment").map((c) => c.args as { callId: number; text: string });
        const savedIds = saved.map((s) => Number(/\d+/u.exec(s.text)![0]));
        expect(new Set(savedIds).size).toBe(savedIds.length);
        for (const [i, s] of saved.entries()) expect(s.callId).toBe(heardIn.get(savedIds[i]));
        t.unmount();
      }),
      { numRuns: 40 },
    );
  });
});
