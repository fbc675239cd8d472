import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EchoDetector } from "./echo";
import { createSegmentGate, echoRecheckMs } from "./gate";
import { applyTranscript } from "./liveTranscript";
import type { TranscriptSegment } from "./segment";

const T0 = 1_700_000_000_000;
const LOW = "Low confidence · review";

function seg(speaker: "Agent" | "Customer", text: string, extra: Partial<TranscriptSegment> = {}): TranscriptSegment {
  return { speaker, text, at: "10:00:00", quality: "", ...extra };
}

/** The gate wired to a live transcript, as the capture engine and the frame wire it. */
function session(expectedLanguage = "en") {
  const detector = new EchoDetector();
  const statuses: string[] = [];
  const saved: string[] = [];
  const state = { list: [] as TranscriptSegment[] };
  const accept = createSegmentGate({
    detector,
    onStatus: (text) => statuses.push(text),
    onTranscript: (segment) => (state.list = applyTranscript(state.list, segment, Date.now(), detector)),
    expectedLanguage: () => expectedLanguage,
  });
  const send = (segment: TranscriptSegment) => accept(segment, () => saved.push(`${segment.speaker}: ${segment.text}`));
  const shown = () => state.list.map((r) => `${r.speaker}${r.isFinal ? "" : " (live)"}: ${r.text}`);
  return { detector, statuses, saved, state, accept, send, shown };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe("acceptSegment", () => {
  it("playback segments always pass, are noted, and only finals are saved", () => {
    const s = session();
    s.send(seg("Customer", "Where is my parcel", { isFinal: false }));
    s.send(seg("Customer", "Where is my parcel today?"));
    expect(s.shown()).toEqual(["Customer: Where is my parcel today?"]);
    expect(s.saved).toEqual(["Customer: Where is my parcel today?"]);
    expect(s.detector.entries.map((e) => [e.tokens.length, e.final])).toEqual([[5, true]]);
    expect(s.statuses).toEqual([]);
  });

  // [case, playback before (text, ms earlier), microphone final, status, shown after the recheck]
  it.each<[string, [string, number] | null, TranscriptSegment, string | null, boolean]>([
    ["a plain answer", null, seg("Agent", "Sure, I can check that for you."), null, true],
    ["a hesitation alone", null, seg("Agent", "hmm"), "Microphone: background noise or unclear words discarded.", false],
    ["an emptied final", null, seg("Agent", ""), null, false],
    ["one word, low confidence", null, seg("Agent", "yes", { quality: LOW }), "Microphone: background noise or unclear words discarded.", false],
    ["low confidence in another language", null, seg("Agent", "kumusta ka na po ikaw", { quality: LOW, language: "tl" }), "Microphone: background noise or unclear words discarded.", false],
    ["the same with an empty quality", null, seg("Agent", "kumusta ka na po ikaw", { language: "tl" }), null, true],
    ["a repeat of the playback", ["Your order ships on Monday.", 300], seg("Agent", "Your order ships on Monday."), "Microphone: speaker echo of the other party discarded.", false],
    ["the same repeat 21 s later", ["Your order ships on Monday.", 21_000], seg("Agent", "Your order ships on Monday."), null, true],
  ])("microphone final: %s", (_case, playback, final, status, shown) => {
    const s = session();
    if (playback) {
      vi.setSystemTime(T0 - playback[1]);
      s.detector.noteLoopback(playback[0], true, Date.now());
      vi.setSystemTime(T0);
    }
    s.send(final);
    vi.advanceTimersByTime(echoRecheckMs);
    expect(s.statuses).toEqual(status ? [status] : []);
    expect(s.shown()).toEqual(shown ? [`Agent: ${final.text}`] : []);
    expect(s.saved).toEqual(shown ? [`Agent: ${final.text}`] : []);
  });

  it("holds a microphone final for 1,200 ms and tests it again with the playback heard meanwhile", () => {
    const s = session();
    s.send(seg("Agent", "Thanks for calling our support line", { isFinal: false }));
    s.send(seg("Agent", "Thanks for calling our support line."));
    s.send(seg("Agent", "I will look into it now."));
    vi.advanceTimersByTime(600);
    s.send(seg("Customer", "Thanks for calling our support line."));
    vi.advanceTimersByTime(599);
    expect(s.saved).toEqual(["Customer: Thanks for calling our support line."]);
    vi.advanceTimersByTime(1);
    // Each pending recheck decides on its own.
    expect(s.statuses).toEqual(["Microphone: speaker echo of the other party discarded."]);
    expect(s.saved.slice(1)).toEqual(["Agent: I will look into it now."]);
    expect(s.shown()).toEqual(["Agent: I will look into it now.", "Customer: Thanks for calling our support line."]);
  });

  it("closing decides held finals at once, echo or not, and every later final as it comes", () => {
    const s = session();
    s.send(seg("Agent", "I will look into it now."));
    s.send(seg("Agent", "Thanks for calling our support line."));
    s.send(seg("Customer", "Thanks for calling our support line."));
    s.accept.close();
    expect(s.saved).toEqual(["Customer: Thanks for calling our support line.", "Agent: I will look into it now."]);
    expect(s.statuses).toEqual(["Microphone: speaker echo of the other party discarded."]);
    s.send(seg("Agent", "Have a good evening."));
    expect(s.saved.at(-1)).toBe("Agent: Have a good evening.");
    vi.advanceTimersByTime(echoRecheckMs);
    expect(s.saved).toHaveLength(3);
  });

  it("drops an echoing interim silently and passes a fresh one", () => {
    const s = session();
    s.send(seg("Customer", "Can I change the delivery address?"));
    s.send(seg("Agent", "change the delivery address", { isFinal: false }));
    expect(s.shown()).toEqual(["Customer: Can I change the delivery address?"]);
    s.send(seg("Agent", "Yes of course you can", { isFinal: false }));
    expect(s.shown()).toEqual(["Customer: Can I change the delivery address?", "Agent (live): Yes of course you can"]);
    expect(s.statuses).toEqual([]);
  });
});

describe("mends", () => {
  it("an emptied or withheld final still clears its speaker's interim", () => {
    const s = session();
    s.send(seg("Customer", "Um", { isFinal: false, quality: "Live · unconfirmed" }));
    s.send(seg("Customer", ""));
    s.send(seg("Agent", "hmm", { isFinal: false }));
    s.send(seg("Agent", "hmm"));
    expect(s.shown()).toEqual([]);
    expect(s.saved).toEqual([]);
    // The playback side still counts as active for the echo thresholds.
    expect(s.detector.loopbackActive(Date.now())).toBe(true);
  });

  it("an empty final of either side is silence: no playback activity, no status, only its interim cleared", () => {
    const s = session();
    s.send(seg("Customer", "I want to cancel my subscription and get a refund."));
    vi.advanceTimersByTime(2_000);
    s.send(seg("Agent", "Okay", { isFinal: false }));
    s.send(seg("Customer", ""));
    s.send(seg("Agent", ""));
    expect(s.detector.loopbackActive(Date.now())).toBe(false);
    expect(s.statuses).toEqual([]);
    expect(s.shown()).toEqual(["Customer: I want to cancel my subscription and get a refund."]);
    // Half of its words repeat the playback: not echo once the other party is quiet.
    s.send(seg("Agent", "Okay, I can cancel the subscription."));
    vi.advanceTimersByTime(echoRecheckMs);
    expect(s.saved).toEqual(["Customer: I want to cancel my subscription and get a refund.", "Agent: Okay, I can cancel the subscription."]);
  });

  it("a final held by the recheck keeps its place in the conversation", () => {
    const s = session();
    s.send(seg("Agent", "Let me see", { isFinal: false }));
    s.send(seg("Agent", "Let me see what I can do."));
    vi.advanceTimersByTime(300);
    s.send(seg("Agent", "Your account", { isFinal: false }));
    vi.advanceTimersByTime(200);
    s.send(seg("Customer", "Take your time."));
    vi.advanceTimersByTime(700);
    expect(s.shown()).toEqual(["Agent: Let me see what I can do.", "Agent (live): Your account", "Customer: Take your time."]);
    expect(s.state.list.map((r) => r.receivedAt! - T0)).toEqual([0, 300, 500]);
    expect(s.state.list[0]).not.toHaveProperty("heardAt");
  });

  it("a held final dropped at the recheck leaves newer interims alone", () => {
    const s = session();
    s.send(seg("Agent", "the parcel left the depot"));
    vi.advanceTimersByTime(400);
    s.send(seg("Agent", "and now", { isFinal: false }));
    s.send(seg("Customer", "The parcel left the depot this morning."));
    vi.advanceTimersByTime(800);
    expect(s.shown()).toEqual(["Agent (live): and now", "Customer: The parcel left the depot this morning."]);
  });
});
