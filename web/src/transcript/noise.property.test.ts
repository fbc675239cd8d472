import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { hostileText } from "../test/hostileText";
import { isNoiseSegment, languageCode, noiseWords } from "./noise";

const LOW = "Low confidence · review";
const quality = fc.oneof(fc.constantFrom("", LOW, "Live · unconfirmed"), hostileText());
const language = fc.oneof(fc.constantFrom("English", "tagalog", "en-US", "toString", "__proto__", "constructor"), hostileText());
const noiseText = hostileText([...noiseWords]);

describe("noise test on arbitrary segments", () => {
  it("never throws, whatever text, quality and languages it is given", () => {
    fc.assert(
      fc.property(noiseText, quality, fc.option(language, { nil: undefined }), fc.option(language, { nil: undefined }), (text, q, detected, expected) => {
        expect(typeof isNoiseSegment({ text, quality: q, language: detected }, expected)).toBe("boolean");
        expect(typeof languageCode(detected ?? "")).toBe("string");
      }),
    );
  });

  it("text without a letter or digit is noise; a word outside the noise list at normal quality is not", () => {
    fc.assert(
      fc.property(noiseText, fc.option(language, { nil: undefined }), (text, expected) => {
        const symbols = text.replace(/[\p{L}\p{M}\p{N}]/gu, "");
        expect(isNoiseSegment({ text: symbols }, expected)).toBe(true);
        expect(isNoiseSegment({ text: `${text} refund`, quality: "" }, expected)).toBe(false);
      }),
    );
  });
});
