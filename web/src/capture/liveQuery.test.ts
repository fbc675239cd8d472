import { describe, expect, it } from "vitest";
import { diagnosisQuery, encodeQuery, fallbackSets, fullParameterSet, liveUrl } from "./liveQuery";

const names = (set: readonly (readonly [string, string])[]) => set.map(([name]) => name);
const values = (set: readonly (readonly [string, string])[], name: string) => set.filter(([n]) => n === name).map(([, v]) => v);

describe("the live connection's parameters", () => {
  it.each([
    ["auto", "multi", ["en", "tl"]],
    ["en", "en-US", []],
    ["tl", "tl", []],
    ["uk", "multi", ["uk"]],
    ["ru", "multi", ["ru"]],
  ])("language %s connects with %s and hints %j", (code, language, hints) => {
    const set = fullParameterSet("Agent", code, []);
    expect(values(set, "language")).toEqual([language]);
    expect(values(set, "language_hint")).toEqual(hints);
  });

  it("keeps the order, diarizes only the playback, and caps keyterms at 50", () => {
    const terms = Array.from({ length: 60 }, (_, i) => `term ${i}`);
    const customer = fullParameterSet("Customer", "auto", terms);
    expect(names(customer).slice(0, 12)).toEqual([
      "model", "language", "encoding", "sample_rate", "channels", "interim_results", "endpointing",
      "utterance_end_ms", "punctuate", "smart_format", "vad_events", "diarize",
    ]);
    expect(values(customer, "keyterm")).toHaveLength(50);
    expect(names(fullParameterSet("Agent", "en", []))).not.toContain("diarize");
  });

  it("encodes as an HTML form, blanks as +", () => {
    const set = fullParameterSet("Agent", "en", ["generative AI"]);
    expect(liveUrl(set)).toMatch(/^wss:\/\/api\.deepgram\.com\/v1\/listen\?model=nova-3&language=en-US&/u);
    expect(encodeQuery(set)).toContain("keyterm=generative+AI");
    expect(diagnosisQuery(set)).toBe("model=nova-3&language=en-US&encoding=linear16&sample_rate=16000&channels=1&punctuate=true&smart_format=true&keyterm=generative+AI");
  });
});

describe("reduced parameter sets", () => {
  it.each([
    ["Customer", "auto", ["k"], [["diarize", "language_hint", "keyterm"], ["language_hint", "keyterm"], ["diarize", "keyterm"], []], [null, null, "language hints", "language hints and custom vocabulary"]],
    ["Agent", "auto", ["k"], [["language_hint", "keyterm"], ["keyterm"], []], [null, "language hints", "language hints and custom vocabulary"]],
    ["Agent", "en", ["k"], [["keyterm"], []], [null, "language hints and custom vocabulary"]],
    ["Agent", "en", [], [[]], [null]],
    ["Customer", "en", [], [["diarize"], []], [null, null]],
  ] as const)("%s in %s with keyterms %j", (speaker, code, terms, optional, reductions) => {
    const sets = fallbackSets(fullParameterSet(speaker, code, terms));
    const optionalNames = ["diarize", "language_hint", "keyterm"];
    expect(sets.map(({ set }) => [...new Set(names(set).filter((n) => optionalNames.includes(n)))])).toEqual(optional);
    expect(sets.map(({ reduction }) => reduction)).toEqual(reductions);
  });
});
