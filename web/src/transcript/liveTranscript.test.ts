import { afterEach, describe, expect, it, vi } from "vitest";
import { onStorageError } from "../platform/storage";
import { EchoDetector } from "./echo";
import { LIVE_TRANSCRIPT_KEY } from "../platform/storageKeys";
import { mergeBubbles, speakerLabel, visibleBubbles } from "./bubbles";
import { applyTranscript, LiveTranscriptMirror, MIRROR_TAIL_RECORDS, readLiveTranscript } from "./liveTranscript";
import type { TranscriptSegment } from "./segment";

const NOW = 1_700_000_100_000;

function rec(speaker: "Agent" | "Customer", text: string, receivedAt: number, extra: Partial<TranscriptSegment> = {}): TranscriptSegment {
  return { speaker, text, at: "10:00", isFinal: true, receivedAt, ...extra };
}

const echoedLine = "We can refund the shipping cost today.";

describe("applyTranscript", () => {
  const detector = new EchoDetector();
  detector.noteLoopback(echoedLine, true, NOW - 2_000);

  const customerLive = rec("Customer", "we can", NOW - 500, { isFinal: false, speakerId: 1 });
  const agentLive = rec("Agent", "sure", NOW - 400, { isFinal: false });
  const echo11s = rec("Agent", echoedLine, NOW - 11_000);
  const echo13s = rec("Agent", echoedLine, NOW - 13_000);
  const answer = rec("Agent", "Thank you, that works for me.", NOW - 1_000);

  // [case, list before, segment, texts after]
  it.each<[string, TranscriptSegment[], TranscriptSegment, string[]]>([
    ["an interim replaces its speaker's interim of any speakerId", [customerLive, agentLive], { speaker: "Customer", text: "we can re", at: "", isFinal: false }, ["sure", "we can re"]],
    ["a final replaces the interim", [customerLive, agentLive], { speaker: "Agent", text: "Sure thing.", at: "" }, ["we can", "Sure thing."]],
    ["a dropped segment only clears the interim", [customerLive, agentLive], { speaker: "Agent", text: "x", at: "", dropped: true }, ["we can"]],
    ["a final playback segment removes an echo heard 11 s ago, not 13 s ago", [echo13s, echo11s, answer], { speaker: "Customer", text: echoedLine, at: "" }, [echoedLine, "Thank you, that works for me.", echoedLine]],
    ["a playback interim removes no echo", [echo11s], { speaker: "Customer", text: "we can", at: "", isFinal: false }, [echoedLine, "we can"]],
    ["a microphone final removes no echo", [echo11s], { speaker: "Agent", text: "Okay.", at: "" }, [echoedLine, "Okay."]],
    ["a held final is filed where it was heard", [rec("Customer", "One moment.", NOW - 800), agentLive], { speaker: "Agent", text: "Hello?", at: "", heardAt: NOW - 1_200 }, ["Hello?", "One moment.", "sure"]],
  ])("%s", (_case, list, segment, texts) => {
    expect(applyTranscript(list, segment, NOW, detector).map((r) => r.text)).toEqual(texts);
  });

  it("a dropped segment with no interim to clear returns the same list", () => {
    const list = [answer];
    expect(applyTranscript(list, { speaker: "Agent", text: "x", at: "", dropped: true }, NOW, detector)).toBe(list);
  });

  it("the strict test spares a partial echo that the gate would have dropped", () => {
    const strictDetector = new EchoDetector();
    strictDetector.noteLoopback("alpha bravo charlie", true, NOW - 200); // playback active
    const partial = rec("Agent", "alpha bravo charlie delta foxtrot", NOW - 3_000); // score 0.6
    expect(strictDetector.isEcho(partial.text, NOW)).toBe(true);
    const after = applyTranscript([partial], { speaker: "Customer", text: "alpha bravo charlie", at: "" }, NOW, strictDetector);
    expect(after.map((r) => r.text)).toEqual([partial.text, "alpha bravo charlie"]);
  });

  it("stores finals with a boolean isFinal and the receiving time, without gate fields", () => {
    const added = applyTranscript([], { speaker: "Customer", text: "Hi", at: "10:01", speakerId: 2 }, NOW, detector);
    expect(added).toEqual([{ speaker: "Customer", text: "Hi", at: "10:01", speakerId: 2, isFinal: true, receivedAt: NOW }]);
    const held = applyTranscript([], { speaker: "Agent", text: "Yes", at: "", isFinal: undefined, heardAt: NOW - 1_200 }, NOW, detector);
    expect(held).toEqual([{ speaker: "Agent", text: "Yes", at: "", isFinal: true, receivedAt: NOW - 1_200 }]);
  });
});

describe("live transcript mirror", () => {
  afterEach(() => localStorage.clear());

  function records(count: number): TranscriptSegment[] {
    return Array.from({ length: count }, (_, i) => rec(i % 2 ? "Agent" : "Customer", `line ${i}`, NOW + i, { quality: undefined }));
  }

  it("writes the whole list as the JSON array of its records", () => {
    const list = records(3);
    expect(new LiveTranscriptMirror().write(list)).toBe(true);
    expect(localStorage.getItem(LIVE_TRANSCRIPT_KEY)).toBe(JSON.stringify(list));
    expect(readLiveTranscript()).toEqual(JSON.parse(JSON.stringify(list)));
  });

  /** The last bubbles as the other window draws them: label, time and text. */
  function drawn(list: TranscriptSegment[]): string[] {
    return mergeBubbles(list)
      .slice(-visibleBubbles)
      .map((bubble) => `${speakerLabel(bubble, list, "call-center")} ${bubble.at} ${bubble.text}`);
  }

  // A half-hour call: turns of one to three lines, a second playback speaker heard only at the start.
  function call(count: number): TranscriptSegment[] {
    const list: TranscriptSegment[] = [];
    for (let turn = 0; list.length < count; turn++) {
      const speaker = turn % 2 ? "Agent" : "Customer";
      for (let line = 0; line <= turn % 3 && list.length < count; line++) {
        const i = list.length;
        list.push(rec(speaker, `line ${i}.`, NOW + i, speaker === "Customer" ? { speakerId: i < 10 ? 1 : 0 } : {}));
      }
    }
    return list;
  }

  it.each<[string, TranscriptSegment[]]>([
    ["a half-hour call", call(1_000)],
    ["a second playback speaker only at the start", [rec("Customer", "Hello there.", NOW, { speakerId: 7 }), ...call(400)]],
    ["one long turn before the last bubbles", [...Array.from({ length: 300 }, (_, i) => rec("Agent", `word ${i}`, NOW + i)), ...call(200)]],
  ])("mirrors only what the other window draws: %s", (_case, list) => {
    new LiveTranscriptMirror().write(list);
    const mirrored = readLiveTranscript();
    expect(drawn(mirrored)).toEqual(drawn(list));
    expect(mirrored.length).toBeLessThanOrEqual(3 * visibleBubbles);
  });

  it.each([["{}"], ["not json"], ["[broken"]])("reads %j as an empty list", (stored) => {
    localStorage.setItem(LIVE_TRANSCRIPT_KEY, stored);
    expect(readLiveTranscript()).toEqual([]);
  });

  it("falls back to the latest records when storage is full, reporting the refusal once", () => {
    const limit = 40_000; // fits the tail (~29k characters), not the whole list (~48k)
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (value.length > limit) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    const errors: string[] = [];
    const stop = onStorageError((message) => errors.push(message));
    const mirror = new LiveTranscriptMirror();
    // One speaker's long turn: one bubble, so every record is drawn and mirrored.
    const long = records(MIRROR_TAIL_RECORDS + 200).map((record) => ({ ...record, speaker: "Agent" as const }));

    expect(mirror.write(long)).toBe(true);
    expect(mirror.write([...long, rec("Agent", "one more", NOW)])).toBe(true);
    stop();
    const stored = readLiveTranscript();
    expect([stored.length, stored[stored.length - 1].text]).toEqual([MIRROR_TAIL_RECORDS, "one more"]);
    expect(errors).toEqual([`Could not save ${LIVE_TRANSCRIPT_KEY}: The quota has been exceeded.`]);

    // A new session starts with the whole list again.
    expect(mirror.write(records(2))).toBe(true);
    expect(readLiveTranscript()).toHaveLength(2);
  });
});
