import { describe, expect, it } from "vitest";
import { isNoiseSegment, languageCode } from "./noise";

const LOW = "Low confidence · review";

describe("languageCode", () => {
  it.each([
    ["English", "en"],
    ["  filipino ", "tl"],
    ["Tagalog", "tl"],
    ["ukrainian", "uk"],
    ["en-US", "en"],
    ["ru", "ru"],
    ["", ""],
    ["toString", "to"],
  ])("%j → %j", (name, code) => {
    expect(languageCode(name)).toBe(code);
  });
});

describe("isNoiseSegment", () => {
  // [case, text, quality, language, expected language, noise?]
  it.each<[string, string, string, string | undefined, string | undefined, boolean]>([
    ["hesitation alone", "hmm", "", undefined, "en", true],
    ["two noise words", "Uh, oh!", "", undefined, "en", true],
    ["no words at all", "...", "", undefined, "en", true],
    ["a noise word and a real one", "oh yes", "", undefined, "en", false],
    ["one real word, normal quality", "yes", "", undefined, "en", false],
    ["one real word, low confidence", "yes", LOW, undefined, "en", true],
    ["two words, low confidence", "yes please", LOW, "en", "en", true],
    ["five words, low confidence, other language", "kumusta ka na po ikaw", LOW, "tl", "en", true],
    ["the same with a language name", "kumusta ka na po ikaw", LOW, "Tagalog", "en", true],
    ["the same with an empty quality", "kumusta ka na po ikaw", "", "tl", "en", false],
    ["low confidence, expected language auto", "kumusta ka na po ikaw", LOW, "tl", "auto", false],
    ["low confidence, no detected language", "kumusta ka na po ikaw", LOW, "", "en", false],
    ["low confidence, matching language", "I can help with that", LOW, "en-US", "en", false],
  ])("%s", (_case, text, quality, language, expected, noise) => {
    expect(isNoiseSegment({ text, quality, language }, expected)).toBe(noise);
  });
});
