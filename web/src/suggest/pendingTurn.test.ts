import { describe, expect, it } from "vitest";
import { applyTranscript } from "../transcript/liveTranscript";
import { EchoDetector } from "../transcript/echo";
import type { TranscriptSegment } from "../transcript/segment";
import { customerSpeaking, pendingTurn } from "./pendingTurn";

let clock = 1_000;
function say(speaker: "Agent" | "Customer", text: string, extra: Partial<TranscriptSegment> = {}): TranscriptSegment {
  clock += 1_000;
  return { speaker, text, at: "", isFinal: true, receivedAt: clock, ...extra };
}
const C = (text: string, extra: Partial<TranscriptSegment> = {}) => say("Customer", text, extra);
const A = (text: string, extra: Partial<TranscriptSegment> = {}) => say("Agent", text, extra);
const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");

describe("pendingTurn", () => {
  it.each<[string, TranscriptSegment[], string | null]>([
    ["no other-party final: no turn", [A("Hello there.")], null],
    ["a lone question", [C("Can you help me with my order?")], "Can you help me with my order?"],
    ["nine answer words leave the turn open", [C("Where is it?"), A(words(9))], "Where is it?"],
    ["ten answer words answer it", [C("Where is it?"), A(words(10))], null],
    ["answer words add up over several finals", [C("Where is it?"), A(words(5)), A(words(5))], null],
    ["interims and blank finals do not count", [C("Where is it?"), A(words(12), { isFinal: false }), A("   ")], "Where is it?"],
    [
      "a short user final inside the span is the interrupted marker",
      [C("First part."), A("I think we"), C("And also this?")],
      'First part.\n\n[Candidate started answering but was interrupted: "I think we"]\n\nAnd also this?',
    ],
    ["a long user final bounds the span", [C("Old question?"), A(words(10)), C("New one?")], "New one?"],
    [
      "a short user line opening the transcript is part of the span",
      [A("Hello there."), C("Can you help me?")],
      '[Candidate started answering but was interrupted: "Hello there."]\n\nCan you help me?',
    ],
    [
      "an answer given as several short finals bounds the span too",
      [C("Old question?"), A(words(6)), A(words(4)), C("New one?")],
      "New one?",
    ],
    ["nine other-party finals: the last eight", Array.from({ length: 9 }, (_, i) => C(`part ${i}`, { receivedAt: 0 })), [1, 2, 3, 4, 5, 6, 7, 8].map((i) => `part ${i}`).join(" ")],
    [
      "several playback speakers are labelled",
      [C("Hi.", { speakerId: 1 }), C("Price?", { speakerId: 2 })],
      "SPEAKER 1: Hi.\n\nSPEAKER 2: Price?",
    ],
  ])("%s", (_case, list, query) => {
    expect(pendingTurn(list, "call-center")?.query ?? null).toBe(query);
  });

  describe("a short acknowledgement of the other party, alone in a final", () => {
    const question = C("What are your opening hours?", { turnEnd: true });
    const firstPiece = A(words(6));
    const secondPiece = A(words(6));

    it.each<[string, TranscriptSegment[], string | null]>([
      ["between two pieces of an answer: the question is answered", [question, firstPiece, C("Okay."), secondPiece], null],
      ["after a whole answer: no turn", [question, A(words(12)), C("Mm-hmm.")], null],
      ["alone in the transcript: no turn", [C("Got it.")], null],
      ["the next question does not walk back across it", [question, firstPiece, C("Okay."), secondPiece, C("And on Sundays?")], "And on Sundays?"],
      ["with words of a request it is a turn", [question, A(words(12)), C("Okay, and on Sundays?")], "Okay, and on Sundays?"],
      ["asked as a question it is a turn", [question, A(words(12)), C("Right?")], "Right?"],
      ["after a short start of the user it is no part of the answer", [question, A(words(7)), C("Oh, okay, I see.")], question.text],
      ["after a short start it does not make up the user's missing words", [question, A(words(9)), C("Okay."), C("Got it.")], question.text],
    ])("%s", (_case, list, query) => {
      expect(pendingTurn(list, "call-center")?.query ?? null).toBe(query);
    });

    it.each(["Okay.", "ok", "Yeah.", "Yep!", "Right.", "Alright.", "All right.", "Mm-hmm.", "Mhm.", "Uh-huh.", "Hmm.", "Got it.", "I see.", "Oh, okay.", "Okay, got it.", "Gotcha."])(
      "%j after a first piece leaves the handled question as it was",
      (ack) => {
        const before = pendingTurn([question, firstPiece], "call-center");
        const after = pendingTurn([question, firstPiece, C(ack, { turnEnd: true })], "call-center");
        expect(after).toEqual(before);
      },
    );
  });

  it("labels interviewers in interview mode and keeps the other party's words apart", () => {
    const turn = pendingTurn([C("Hi.", { speakerId: 1 }), A("um so"), C("Why us?", { speakerId: 2 })], "interview");
    expect(turn?.query).toBe('INTERVIEWER 1: Hi.\n\n[Candidate started answering but was interrupted: "um so"]\n\nINTERVIEWER 2: Why us?');
    expect(turn?.asked).toBe("Hi.\n\nWhy us?");
  });

  it.each<[string, Partial<TranscriptSegment>, string, boolean]>([
    ["turn end and a full stop", { turnEnd: true }, "Thanks.", true],
    ["a question mark and a closing quote", { turnEnd: true }, 'He said "why?"', true],
    ["a closing bracket", { turnEnd: true }, "(is it ready?)", true],
    ["no turn end", {}, "Thanks.", false],
    ["a comma", { turnEnd: true }, "So,", false],
    ["an ellipsis character", { turnEnd: true }, "Well…", false],
    ["a full stop inside, not at the end", { turnEnd: true }, "Wait. Let me think", false],
  ])("cleanFinish: %s", (_case, extra, text, clean) => {
    expect(pendingTurn([C(text, extra)], "call-center")?.cleanFinish).toBe(clean);
  });

  it("signature is the position, the receiving time and the other party's words", () => {
    const list = [C("Hi."), A("Hello, how can I help you today with your account?"), C("Billing.", { receivedAt: 777 })];
    expect(pendingTurn(list, "call-center")?.signature).toBe("1:777:Billing.");
  });

  describe("a user final held for the echo recheck and filed where it was heard", () => {
    const detector = new EchoDetector();
    const question: TranscriptSegment = { speaker: "Customer", text: "Can I get a refund?", at: "", turnEnd: true };
    const base = [C("Hello."), A("Hi, thanks for calling, what can I do for you today?")];
    const now = clock + 10_000;
    const withQuestion = applyTranscript(base, question, now, detector);
    const lateShort = applyTranscript(withQuestion, { speaker: "Agent", text: "Sure.", at: "", heardAt: now - 300 }, now + 900, detector);

    it("is filed before the question it came behind", () => {
      expect(lateShort.map((s) => s.text).slice(-2)).toEqual(["Sure.", question.text]);
    });

    it("leaves the signature of the handled question as it was", () => {
      expect(pendingTurn(lateShort, "call-center")?.signature).toBe(pendingTurn(withQuestion, "call-center")?.signature);
    });

    it("does not count as an answer, so the question stays unanswered", () => {
      const lateLong = applyTranscript(withQuestion, { speaker: "Agent", text: words(12), at: "", heardAt: now - 300 }, now + 900, detector);
      expect(pendingTurn(lateLong, "call-center")?.query).toBe(question.text);
    });

    it("keeps the signature when it splits two close finals of the other party", () => {
      const first = applyTranscript([], { speaker: "Customer", text: "About my order.", at: "" }, now, detector);
      const both = applyTranscript(first, { speaker: "Customer", text: "Where is it?", at: "", turnEnd: true }, now + 1_000, detector);
      const split = applyTranscript(both, { speaker: "Agent", text: "Mhm.", at: "", heardAt: now + 500 }, now + 1_700, detector);
      expect(pendingTurn(split, "call-center")?.query).toBe('About my order.\n\n[Candidate started answering but was interrupted: "Mhm."]\n\nWhere is it?');
      expect(pendingTurn(split, "call-center")?.signature).toBe(pendingTurn(both, "call-center")?.signature);
    });

    it("a later question still gets a new signature", () => {
      const next = applyTranscript(lateShort, { speaker: "Customer", text: "Can I get a refund?", at: "" }, now + 5_000, detector);
      expect(pendingTurn(next, "call-center")?.signature).not.toBe(pendingTurn(lateShort, "call-center")?.signature);
    });
  });
});

describe("customerSpeaking", () => {
  it.each<[string, TranscriptSegment[], boolean]>([
    ["an other-party interim with words", [C("so I", { isFinal: false })], true],
    ["a blank interim", [C("  ", { isFinal: false })], false],
    ["a user interim", [A("so I", { isFinal: false })], false],
    ["finals only", [C("Done.")], false],
  ])("%s", (_case, list, speaking) => {
    expect(customerSpeaking(list)).toBe(speaking);
  });
});
