import { describe, expect, it } from "vitest";
import { EchoDetector, echoTokens, tokenLcsLength, tokensMatch } from "./echo";

function detectorWith(notes: [text: string, final: boolean, at: number][]): EchoDetector {
  const detector = new EchoDetector();
  for (const [text, final, at] of notes) detector.noteLoopback(text, final, at);
  return detector;
}

describe("echo tokens", () => {
  it.each([
    ["I'm fine—really, THANKS!", ["im", "fine", "really", "thanks"]],
    ["it’s 24/7", ["its", "24", "7"]],
    ["Привет, мир", ["привет", "мир"]],
    ["  ...  ", []],
  ])("%j → %j", (text, tokens) => {
    expect(echoTokens(text)).toEqual(tokens);
  });

  it.each([
    ["order", "orders", true],
    ["deliver", "delivery", true],
    ["deliver", "deliveries", false],
    ["ship", "ships", false],
    ["apple", "applesauce", false],
    ["order", "other", false],
    ["ok", "ok", true],
  ])("%s ~ %s is %s", (a, b, expected) => {
    expect(tokensMatch(a, b)).toBe(expected);
  });

  it.each([
    [[], ["a"], 0],
    [["a", "b", "c"], ["a", "x", "c"], 2],
    [["orders", "ship", "today"], ["order", "today", "ship"], 2],
    [["x", "y"], ["y", "x"], 1],
  ])("LCS of %j and %j is %d", (a, b, expected) => {
    expect(tokenLcsLength(a, b)).toBe(expected);
  });
});

describe("echo scoring", () => {
  const playback = "Our store opens at nine tomorrow morning.";

  // [case, playback notes, microphone text, time of the test, expected score]
  it.each<[string, [string, boolean, number][], string, number, number]>([
    ["verbatim repeat", [[playback, true, 0]], playback, 500, 1],
    ["repeat just inside the 20 s window", [[playback, true, 0]], playback, 20_000, 1],
    ["repeat after the window expired", [[playback, true, 0]], playback, 21_000, 0],
    ["unrelated words", [[playback, true, 0]], "Could you check my invoice please", 500, 0],
    ["two words against text 7 s old", [[playback, true, 0]], "store opens", 7_000, 0],
    ["two words against text 6 s old", [[playback, true, 0]], "store opens", 6_000, 1],
    ["three words, old entry skipped, newer one compared", [["tomorrow morning then", true, 0], ["fine", true, 5_000]], "tomorrow morning then", 7_000, 0],
    ["stopwords dropped on both sides", [["the order of the day", true, 0]], "order day", 100, 1],
    ["fewer than two content words: all tokens, whole entries", [["is it that you", true, 0]], "is it you", 100, 1],
    ["prefix rule joins word forms", [["your orders were delivered", true, 0]], "order delivery", 100, 1],
    ["split across two adjacent entries", [["please confirm your order", true, 0], ["number and delivery address", true, 900]], "confirm your order number and delivery address", 1_500, 1],
    ["entries far apart in the list are not joined", [["please confirm your order", true, 0], ["unrelated", true, 100], ["number and delivery address", true, 900]], "confirm your order number and delivery address", 1_500, 3 / 5],
    ["no playback", [], playback, 100, 0],
    ["no microphone words", [[playback, true, 0]], "…", 100, 0],
  ])("%s", (_case, notes, text, now, expected) => {
    expect(detectorWith(notes).echoScore(text, now)).toBeCloseTo(expected, 10);
  });

  // The same windows on the wall clock, where an entry's time is far from zero.
  it.each<[string, string, number, number]>([
    ["two words, 6 s after the playback", "store opens", 6_000, 1],
    ["two words, 6.001 s after the playback", "store opens", 6_001, 0],
    ["four words, 19 s after the playback", "store opens at nine", 19_000, 1],
    ["four words, 20.001 s after the playback", "store opens at nine", 20_001, 0],
  ])("on the wall clock: %s", (_case, text, age, expected) => {
    const noted = 1_700_000_000_000;
    expect(detectorWith([[playback, true, noted]]).echoScore(text, noted + age)).toBeCloseTo(expected, 10);
  });

  it("gate and strict thresholds differ while playback is active", () => {
    const detector = detectorWith([["alpha bravo charlie", true, 0]]);
    const text = "alpha bravo charlie delta foxtrot"; // 3 of 5 content words: 0.6
    expect(detector.echoScore(text, 500)).toBeCloseTo(0.6);
    // [time, strict, echo?]
    const cases: [number, boolean, boolean][] = [
      [500, false, true],
      [500, true, false],
      [999, false, true],
      [1_000, false, false],
    ];
    for (const [now, strict, expected] of cases) expect([now, strict, detector.isEcho(text, now, strict)]).toEqual([now, strict, expected]);
    expect(detectorWith([["alpha bravo charlie delta", true, 0]]).isEcho(text, 2_000, true)).toBe(true); // 0.8
  });

  it("an interim entry is replaced by the next note, a final stays", () => {
    const detector = detectorWith([
      ["hello there", false, 0],
      ["hello there friend", false, 100],
      ["hello there my friend", true, 200],
      ["how are", false, 300],
    ]);
    expect(detector.entries.map((entry) => [entry.tokens.join(" "), entry.final])).toEqual([
      ["hello there my friend", true],
      ["how are", false],
    ]);
  });

  it("text without words marks playback active but adds no entry; reset forgets both", () => {
    const detector = detectorWith([["...", true, 5_000]]);
    expect(detector.entries).toEqual([]);
    expect(detector.loopbackActive(5_500)).toBe(true);
    detector.noteLoopback("some words", true, 5_600);
    detector.reset();
    expect([detector.entries, detector.lastLoopbackAt, detector.loopbackActive(5_700)]).toEqual([[], 0, false]);
  });

  it("pruning drops entries older than 20 s at the time of each note", () => {
    const detector = detectorWith([["first words", true, 0], ["second words", true, 15_000], ["third words", true, 20_001]]);
    expect(detector.entries.map((entry) => entry.at)).toEqual([15_000, 20_001]);
  });
});
