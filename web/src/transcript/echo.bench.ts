// Echo scoring: compared against everything the playback said in the last 20 s.
import { bench, describe } from "vitest";
import { EchoDetector } from "./echo";

const NOW = 1_700_000_000_000;

function words(count: number, salt: string): string {
  return Array.from({ length: count }, (_, i) => `${salt}word${i}`).join(" ");
}

/** A detector holding `entries` playback texts of `tokens` words each, all within 20 s. */
function detectorWith(entries: number, tokens: number): EchoDetector {
  const detector = new EchoDetector();
  for (let i = 0; i < entries; i++) detector.noteLoopback(words(tokens, `p${i}`), true, NOW - 19_000 + (i * 18_000) / entries);
  return detector;
}

describe("echoScore, no match (every entry and every joined pair is compared)", () => {
  const busy = detectorWith(10, 6); // 20 s of fast speech: 60 words
  const flood = detectorWith(200, 30); // far beyond any real conversation
  const micSentence = words(40, "m");
  const micLong = words(100, "m");

  bench("20 s of speech (10 × 6 words) vs a 40-word microphone final", () => {
    busy.echoScore(micSentence, NOW);
  });
  bench("200 entries × 30 words vs a 100-word microphone final", () => {
    flood.echoScore(micLong, NOW);
  });
});
