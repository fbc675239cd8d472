// Cost of one segment reaching the live transcript, as the session grows.
import { bench, describe } from "vitest";
import { EchoDetector } from "./echo";
import { applyTranscript, LiveTranscriptMirror } from "./liveTranscript";
import type { TranscriptSegment } from "./segment";

const START = 1_700_000_000_000;
const lines = [
  "Hi, I ordered a blender last week and it still has not arrived.",
  "I am sorry to hear that, let me look up your order number.",
  "Sure, it is four five seven two nine and it was paid by card.",
  "Thank you, I can see the parcel left our depot on Monday morning.",
];

function sessionOf(size: number): { list: TranscriptSegment[]; detector: EchoDetector; now: number } {
  const detector = new EchoDetector();
  const list: TranscriptSegment[] = [];
  for (let i = 0; i < size; i++) {
    const speaker = i % 2 === 0 ? "Customer" : "Agent";
    const receivedAt = START + i * 1_500;
    const text = lines[i % lines.length];
    if (speaker === "Customer") detector.noteLoopback(text, true, receivedAt);
    list.push({ speaker, speakerId: speaker === "Customer" ? 0 : undefined, text, at: "10:00:00", quality: "", isFinal: true, turnEnd: true, engine: "Deepgram", language: "en", receivedAt });
  }
  return { list, detector, now: START + size * 1_500 };
}

for (const size of [100, 1_000, 5_000]) {
  describe(`${size} segments`, () => {
    const { list, detector, now } = sessionOf(size);
    const mirror = new LiveTranscriptMirror();
    mirror.write(list); // records already mirrored once, as in a running session
    const segment: TranscriptSegment = { speaker: "Customer", speakerId: 0, text: "Can you tell me when it will arrive?", at: "10:05:00", quality: "", engine: "Deepgram", language: "en" };
    detector.noteLoopback(segment.text, true, now);

    bench("applyTranscript + mirror", () => {
      mirror.write(applyTranscript(list, segment, now, detector));
    });
    bench("applyTranscript alone", () => {
      applyTranscript(list, segment, now, detector);
    });
    bench("mirror alone (JSON.stringify + setItem)", () => {
      localStorage.setItem("kq4_live_transcript", JSON.stringify(list));
    });
  });
}
