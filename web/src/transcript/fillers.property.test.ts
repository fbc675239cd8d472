import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { hostileText } from "../test/hostileText";
import { SENTENCE_END } from "./bubbles";
import { isFillerWord, removeFillers } from "./fillers";

const FILLERS = ["um", "Umm", "uh", "UHH", "erm", "er", "hmm", "Hmmm", "mm"];
const MARKS = ["", "", ",", ".", "?", "!", "...", "…", "-", "?!", ";"];
// Words to keep: near-fillers, markup, letters outside ASCII, a combining mark.
const WORDS = ["I", "think", "yes", "umbrella", "errand", "hm", "uhm", "summer", "<b>", "&amp;", "<img", "src=x", "Straße", "中文", "😀", "e\u0301", "42"];

const filler = fc.tuple(fc.constantFrom(...FILLERS), fc.constantFrom(...MARKS)).map(([word, marks]) => ({ filler: true, word, marks }));
const keptWord = fc.tuple(fc.constantFrom(...WORDS), fc.constantFrom(...MARKS)).map(([word, marks]) => ({ filler: false, word, marks }));
/** A sentence of fillers and real words, each maybe with punctuation, between white space. */
const sentence = fc.array(fc.oneof(filler, keptWord), { maxLength: 12 });
const gap = fc.constantFrom(" ", "  ", "\t", " \t ");

const TRAILING_MARKS = /[,;:.!?…-]+$/u;
const bare = (word: string) => word.replace(TRAILING_MARKS, "");

describe("removeFillers on arbitrary text", () => {
  it("never throws, and leaves trimmed text no longer than it was, without runs of blanks", () => {
    fc.assert(
      fc.property(hostileText(FILLERS), (text) => {
        const cleaned = removeFillers(text);
        expect(cleaned).toBe(cleaned.trim());
        expect(cleaned.length).toBeLessThanOrEqual(text.length);
        expect(cleaned).not.toMatch(/[ \t]{2}/u);
      }),
    );
  });

  it("keeps every real word in order, markup included, and drops every standalone filler", () => {
    fc.assert(
      fc.property(sentence, gap, (tokens, space) => {
        const text = tokens.map((t) => t.word + t.marks).join(space);
        const cleaned = removeFillers(text);
        const kept = cleaned
          .split(/\s+/u)
          .filter((word) => word !== "")
          .map(bare)
          .filter((word) => word !== "");
        expect(kept).toEqual(tokens.filter((t) => !t.filler).map((t) => bare(t.word)));
        expect(cleaned.split(/\s+/u).some((word) => isFillerWord(word))).toBe(false);
      }),
    );
  });

  it("keeps the closing mark of a sentence that ends in a filler", () => {
    fc.assert(
      fc.property(sentence, fc.constantFrom(...FILLERS), fc.constantFrom(".", "?", "!", "?!", "…", "..."), (tokens, last, mark) => {
        const text = `${tokens.map((t) => t.word + t.marks).join(" ")} ${last}${mark}`;
        const cleaned = removeFillers(text);
        if (/[\p{L}\p{N}]/u.test(cleaned)) expect(cleaned).toMatch(SENTENCE_END);
      }),
    );
  });

  it("is stable: cleaned text is left as it is", () => {
    fc.assert(
      fc.property(sentence, gap, (tokens, space) => {
        const once = removeFillers(tokens.map((t) => t.word + t.marks).join(space));
        expect(removeFillers(once)).toBe(once);
      }),
    );
  });
});
