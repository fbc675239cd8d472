import { describe, expect, it } from "vitest";
import { readLiveMessage, type LiveOutcome } from "./liveMessages";

const context = { speaker: "Customer" as const, streamStart: 1_000_000, at: "10:00:00" };
const word = (text: string, extra: Record<string, unknown> = {}) => ({ word: text.toLowerCase(), punctuated_word: text, confidence: 0.9, start: 1, end: 1.5, ...extra });
const results = (words: object[], flags: { is_final?: boolean; speech_final?: boolean } = {}, transcript?: string) =>
  JSON.stringify({
    type: "Results",
    ...flags,
    channel: { alternatives: [{ transcript: transcript ?? words.map((w) => (w as { punctuated_word: string }).punctuated_word).join(" "), languages: ["en"], words }] },
  });
const segments = (outcome: LiveOutcome) => (outcome.kind === "segments" ? outcome.segments : []);

describe("live service messages", () => {
  it.each([
    ["not JSON", "{oops", "ignore"],
    ["another type", JSON.stringify({ type: "UtteranceEnd" }), "ignore"],
    ["an interim without text", results([], {}, "  "), "ignore"],
  ])("%s is ignored", (_, raw, kind) => {
    expect(readLiveMessage(raw, context).kind).toBe(kind);
  });

  it.each([
    [{ type: "Error", description: "Bad things", err_code: "E1" }, "E1 Bad things", false],
    [{ type: "Error" }, "", false],
    [{ err_msg: "INSUFFICIENT CREDIT on project" }, "INSUFFICIENT CREDIT on project", true],
    [{ message: "Balance is running low" }, "Balance is running low", true],
    [{ error: "ASR_PAYMENT_REQUIRED" }, "ASR_PAYMENT_REQUIRED", true],
    [{ message: "low balance" }, "low balance", false],
  ])("error %j reads %j (no credit: %s)", (message, text, noCredit) => {
    expect(readLiveMessage(JSON.stringify(message), context)).toEqual({ kind: "error", text, noCredit });
  });

  it("an interim result is unconfirmed and never ends a turn", () => {
    const [segment] = segments(readLiveMessage(results([word("Hello"), word("there")]), context));
    expect(segment).toMatchObject({ text: "Hello there", quality: "Live · unconfirmed", isFinal: false, turnEnd: false, engine: "Deepgram", speakerId: 0 });
  });

  it("speech_final makes a result final and ends the turn on its last run only", () => {
    const words = [0, 0, 1, 0].map((speaker, i) => word(`W${i}`, { speaker }));
    const out = segments(readLiveMessage(results(words, { speech_final: true }), context));
    expect(out.map((s) => [s.speakerId, s.text, s.turnEnd, s.isFinal])).toEqual([
      [0, "W0 W1", false, true],
      [1, "W2", false, true],
      [0, "W3", true, true],
    ]);
  });

  it.each([
    [0.5, "segments", "Low confidence · review"],
    [0.7, "segments", ""],
    [0.2, "withheld", undefined],
  ])("a final of mean confidence %f", (confidence, kind, quality) => {
    const outcome = readLiveMessage(results([word("Yes", { confidence }), word("please", { confidence })], { is_final: true }), context);
    expect(outcome.kind).toBe(kind);
    if (kind === "segments") expect(segments(outcome)[0].quality).toBe(quality);
    else expect(outcome).toMatchObject({ unclear: true, blank: { text: "", isFinal: true } });
  });

  it("a final without words counts as sure; the microphone gets no speaker id", () => {
    const [segment] = segments(readLiveMessage(results([], { is_final: true }, "Right."), { ...context, speaker: "Agent" }));
    expect(segment).toMatchObject({ text: "Right.", quality: "", wordTimings: [] });
    expect(segment).not.toHaveProperty("speakerId");
  });

  it("fillers leave finals and their timings; a final of only a filler still clears the interim", () => {
    const [segment] = segments(readLiveMessage(results([word("Um,", { start: 0.1, end: 0.2 }), word("yes.", { start: 0.3, end: 0.5 })], { is_final: true }), context));
    expect(segment.text).toBe("yes.");
    expect(segment.wordTimings).toEqual([{ word: "yes.", startAt: 1_000_300, endAt: 1_000_500 }]);
    expect(readLiveMessage(results([word("Um.")], { is_final: true }), context)).toMatchObject({ kind: "withheld", unclear: false, blank: { text: "", isFinal: true } });
  });

  it("takes the most frequent word language, else the alternative's first", () => {
    const words = [word("a", { language: "tl" }), word("b", { language: "en" }), word("c", { language: "en" })];
    expect(segments(readLiveMessage(results(words, { is_final: true }), context))[0].language).toBe("en");
    expect(segments(readLiveMessage(results([word("a")], { is_final: true }), context))[0].language).toBe("en");
  });

  it("has no timings before the speaker's stream started", () => {
    expect(segments(readLiveMessage(results([word("Hi")]), { ...context, streamStart: 0 }))[0].wordTimings).toEqual([]);
  });
});
