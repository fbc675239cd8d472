import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { mergeBubbles, speakerKey, speakerLabel } from "./bubbles";
import { KaraokeText } from "./KaraokeText";
import type { TranscriptSegment, WordTiming } from "./segment";

afterEach(cleanup);

const T = 1_700_000_000_000;

function seg(speaker: "Agent" | "Customer", text: string, receivedAt: number, extra: Partial<TranscriptSegment> = {}): TranscriptSegment {
  return { speaker, text, at: `t${receivedAt}`, isFinal: true, receivedAt: receivedAt ? T + receivedAt : undefined, ...extra };
}

const words = (...list: string[]): WordTiming[] => list.map((word, i) => ({ word, startAt: T + i * 100, endAt: T + i * 100 + 90 }));

describe("mergeBubbles", () => {
  // [case, segments, bubble texts, word timings per bubble]
  it.each<[string, TranscriptSegment[], string[], (number | undefined)[]]>([
    ["a sentence end and a 2.2 s gap start a paragraph and drop the timings", [seg("Customer", "Thanks.", 1, { wordTimings: words("Thanks.") }), seg("Customer", "Next question", 2_201, { wordTimings: words("Next", "question") })], ["Thanks.\n\nNext question"], [undefined]],
    ["a 2.1 s gap joins with a blank and keeps the timings", [seg("Customer", "Thanks.", 1, { wordTimings: words("Thanks.") }), seg("Customer", "Next question", 2_101, { wordTimings: words("Next", "question") })], ["Thanks. Next question"], [3]],
    ["a gap without a sentence end joins with a blank", [seg("Customer", "and then", 1), seg("Customer", "we left", 9_000)], ["and then we left"], [undefined]],
    ["a closing quote after the sentence end still counts", [seg("Agent", 'He said "no."', 1), seg("Agent", "Fine", 5_000)], ['He said "no."\n\nFine'], [undefined]],
    ["a missing receivedAt never makes a gap", [seg("Agent", "One.", 0), seg("Agent", "Two.", 9_000)], ["One. Two."], [undefined]],
    ["a long turn-ended sentence starts a paragraph", [seg("Agent", `${"word ".repeat(18)}end.`, 1, { turnEnd: true }), seg("Agent", "More", 100)], [`${"word ".repeat(18)}end.\n\nMore`], [undefined]],
    ["only one side has timings: none kept", [seg("Agent", "a", 1, { wordTimings: words("a") }), seg("Agent", "b", 2)], ["a b"], [undefined]],
    ["speakers and diarized ids split bubbles", [seg("Customer", "Hi", 1, { speakerId: 1 }), seg("Customer", "Hello", 2), seg("Agent", "Hey", 3), seg("Agent", "there", 4)], ["Hi", "Hello", "Hey there"], [undefined, undefined, undefined]],
  ])("%s", (_case, segments, texts, timings) => {
    const bubbles = mergeBubbles(segments);
    expect(bubbles.map((b) => b.text)).toEqual(texts);
    expect(bubbles.map((b) => b.wordTimings?.length)).toEqual(timings);
  });

  it("keeps the first segment's identity and takes the latest state", () => {
    const [bubble] = mergeBubbles([
      seg("Customer", "Is it", 10, { speakerId: 2, language: "en", quality: "Low confidence · review", engine: "Deepgram" }),
      seg("Customer", "ready", 20, { speakerId: 2, language: "tl", quality: "", engine: "" }),
      seg("Customer", "yet", 30, { speakerId: 2, isFinal: false, turnEnd: false, quality: "Live · unconfirmed" }),
    ]);
    expect(bubble).toMatchObject({
      speakerId: 2, at: "t10", language: "en", receivedAt: T + 10, lastAt: T + 30,
      text: "Is it ready yet", isFinal: false, turnEnd: false, quality: "Live · unconfirmed", engine: "Deepgram",
    });
    // A doubtful final keeps its warning when a clean final joins it.
    expect(mergeBubbles([seg("Agent", "a", 1, { quality: "Low confidence · review" }), seg("Agent", "b", 2, { quality: "" })])[0].quality).toBe("Low confidence · review");
    expect(mergeBubbles([seg("Agent", "a", 1, { quality: "" }), seg("Agent", "b", 0)])[0].lastAt).toBe(T + 1);
  });
});

describe("speaker labels", () => {
  const diarized = [seg("Customer", "first", 1, { speakerId: 1 }), seg("Customer", "second", 2, { speakerId: 0 }), seg("Agent", "me", 3)];
  const single = [seg("Customer", "only", 1), seg("Agent", "me", 2)];

  // [segment, list, work mode, label]
  it.each<[TranscriptSegment, TranscriptSegment[], "call-center" | "interview", string]>([
    [diarized[0], diarized, "call-center", "SPEAKER 1"],
    [diarized[1], diarized, "call-center", "SPEAKER 2"],
    [diarized[1], diarized, "interview", "INTERVIEWER 2"],
    [seg("Customer", "new", 9, { speakerId: 7 }), diarized, "call-center", "SPEAKER 1"],
    [diarized[2], diarized, "interview", "YOU"],
    [single[0], single, "call-center", "CUSTOMER"],
    [single[0], single, "interview", "INTERVIEWER"],
  ])("%#: %s", (segment, list, mode, label) => {
    expect(speakerLabel(segment, list, mode)).toBe(label);
  });

  it("keys bubbles by speaker and diarized id", () => {
    expect([speakerKey(seg("Agent", "", 0, { speakerId: 3 })), speakerKey(seg("Customer", "", 0)), speakerKey(seg("Customer", "", 0, { speakerId: 2 }))]).toEqual(["Agent", "Customer:0", "Customer:2"]);
  });
});

describe("KaraokeText", () => {
  const liveWords = (container: HTMLElement) => [...container.querySelectorAll(".karaoke-live")].map((el) => el.textContent);

  it("highlights the timed word being spoken, both ends included", () => {
    const bubble = { text: "Where is it", isFinal: true, wordTimings: words("Where", "is", "it") };
    // [clock, highlighted]
    for (const [now, live] of [[T + 100, ["is"]], [T + 190, ["is"]], [T + 195, []], [T + 200, ["it"]]] as const) {
      const { container, unmount } = render(<KaraokeText bubble={bubble} now={now} />);
      expect(liveWords(container)).toEqual(live);
      expect(container.textContent).toBe("Where is it");
      unmount();
    }
  });

  it("splits paragraphs, ignores timings then, and marks the last word of a live bubble", () => {
    const bubble = { text: "Thanks.\n\n\nNext  question ", isFinal: false, wordTimings: words("x") };
    const { container } = render(<KaraokeText bubble={bubble} now={T} />);
    expect([...container.querySelectorAll(".bubble-paragraphs > .bubble-para")].map((p) => p.textContent)).toEqual(["Thanks.", "Next  question "]);
    expect(liveWords(container)).toEqual(["question"]);
  });

  it("shows a final untimed bubble without highlight", () => {
    const { container } = render(<KaraokeText bubble={{ text: "All done", isFinal: true }} now={T} />);
    expect([container.textContent, liveWords(container)]).toEqual(["All done", []]);
  });
});
