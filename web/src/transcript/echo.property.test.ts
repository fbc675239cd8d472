import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { hostileText } from "../test/hostileText";
import { EchoDetector, echoStopwords, echoTokens, tokenLcsLength } from "./echo";

const WORDS = ["the", "order", "orders", "refund", "it's", "I’m", "İstanbul", "ÉCOLE", "Straße", "ǅemal", "١٢٣", "e\u0301", "don't"];
const text = hostileText(WORDS);

describe("echoTokens on arbitrary text", () => {
  it("gives non-empty lower-case words of letters, marks and digits, and is stable on its own output", () => {
    fc.assert(
      fc.property(text, (input) => {
        const tokens = echoTokens(input);
        for (const token of tokens) {
          expect(token).toMatch(/^[\p{L}\p{M}\p{N}]+$/u);
          expect(token.toLowerCase()).toBe(token);
        }
        expect(echoTokens(tokens.join(" "))).toEqual(tokens);
      }),
    );
  });
});

describe("echo score on arbitrary text", () => {
  it("lies in 0..1, and a text heard on playback scores 1 against itself", () => {
    fc.assert(
      fc.property(fc.array(text, { maxLength: 5 }), text, (playback, mic) => {
        const detector = new EchoDetector();
        playback.forEach((heard, i) => detector.noteLoopback(heard, i % 2 === 0, 1_000 + i));
        const score = detector.echoScore(mic, 1_000 + playback.length);
        expect(score).toBeGreaterThanOrEqual(0);
        expect(score).toBeLessThanOrEqual(1);

        detector.noteLoopback(mic, true, 2_000);
        expect(detector.echoScore(mic, 2_000)).toBe(echoTokens(mic).length > 0 ? 1 : 0);
      }),
    );
  });

  it("scores 0 when the microphone shares no word with playback", () => {
    fc.assert(
      fc.property(text, text, (heard, said) => {
        const detector = new EchoDetector();
        detector.noteLoopback(heard.replace(/[\p{L}\p{M}\p{N}]/gu, "") + " alpha beta", true, 0);
        const mic = `${said.replace(/[\p{L}\p{M}\p{N}]/gu, "")} gamma delta`;
        expect(detector.echoScore(mic, 0)).toBe(0);
      }),
    );
  });

  it("finds the same common subsequence in either order, never longer than the shorter list", () => {
    const tokens = fc.array(fc.constantFrom("order", "orders", "ordering", "refund", "a", ...echoStopwords), { maxLength: 70 });
    fc.assert(
      fc.property(tokens, tokens, (a, b) => {
        const length = tokenLcsLength(a, b);
        expect(tokenLcsLength(b, a)).toBe(length);
        expect(length).toBeLessThanOrEqual(Math.min(a.length, b.length));
      }),
    );
  });
});
