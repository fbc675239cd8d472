import { describe, expect, it } from "vitest";
import { chunkFileName, chunkForm, readChunkResult } from "./segmentRequest";

describe("segment upload", () => {
  it.each([
    ["audio/wav", "wav"],
    ["audio/ogg;codecs=opus", "ogg"],
    ["audio/mp4", "mp4"],
    ["", "webm"],
    ["audio/webm", "webm"],
  ])("a %j chunk is uploaded as .%s", (type, ext) => {
    expect(chunkFileName("Customer", type, 42)).toBe(`customer-42.${ext}`);
  });

  it("sends the form fields in order, the language only when not automatic", () => {
    const form = chunkForm("Agent", new Blob(["x"], { type: "audio/wav" }), { model: "", language: "tl", nowMs: 7 });
    expect([...form.keys()]).toEqual(["file", "model", "response_format", "temperature", "language"]);
    expect(form.get("model")).toBe("whisper-large-v3-turbo");
    expect((form.get("file") as File).name).toBe("agent-7.wav");
    expect([...chunkForm("Agent", new Blob(["x"]), { model: "m", language: "auto", nowMs: 1 }).keys()]).not.toContain("language");
  });
});

describe("verbose transcription replies", () => {
  const words5 = "one two three four five";
  it.each([
    [{ text: "" }, { kind: "empty" }],
    [{ text: "um" }, { kind: "empty" }],
    [{ transcript: "hello there friend", language: " en " }, { kind: "text", text: "hello there friend", language: "en", quality: "" }],
    [{ text: "yes please", segments: [] }, { kind: "text", quality: "Low confidence · review", words: 2 }],
    [{ text: words5, segments: [{ no_speech_prob: 0.9 }, { no_speech_prob: 0.6 }] }, { kind: "non-speech" }],
    [{ text: words5, segments: [{ no_speech_prob: 0.7 }, { no_speech_prob: 0.7 }] }, { kind: "text", quality: "" }],
    [{ text: words5, segments: [{ avg_logprob: -0.5 }] }, { kind: "text", quality: "" }],
    [{ text: words5, segments: [{ avg_logprob: -0.8 }, { avg_logprob: "x" }] }, { kind: "text", quality: "Low confidence · review" }],
    [{ text: words5, segments: [{ no_speech_prob: null }] }, { kind: "text", quality: "" }],
  ])("%j reads as %j", (reply, expected) => {
    expect(readChunkResult(reply)).toMatchObject(expected);
  });
});
