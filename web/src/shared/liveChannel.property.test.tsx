import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { LiveCoachWindow } from "../coach/LiveCoachWindow";
import { installFakeNative } from "../test/fakeNative";
import { hostileText, markupSnippets } from "../test/hostileText";
import { THEME_IDS } from "../theme/themes";
import { parseLiveChannel, type LiveChannelText } from "./liveChannel";

// Values JavaScript treats specially when it turns them into text or looks up keys.
const trickyObjects = [
  { toString: 1 },
  { toString: null, valueOf: null },
  { valueOf: "x" },
  JSON.parse('{"__proto__": {"text": "x", "speaker": "Agent"}}') as unknown,
  { constructor: "x" },
];
const anyValue: fc.Arbitrary<unknown> = fc.oneof(
  { arbitrary: fc.jsonValue({ maxDepth: 2 }), weight: 3 },
  { arbitrary: fc.constantFrom(...trickyObjects), weight: 1 },
  { arbitrary: hostileText(), weight: 1 },
);
/** A field of the right type most of the time, anything else otherwise. */
const field = <T,>(right: fc.Arbitrary<T>) => fc.oneof({ arbitrary: right, weight: 3 }, { arbitrary: anyValue, weight: 1 });

const timing = fc.record(
  { word: field(hostileText()), startAt: field(fc.integer()), endAt: field(fc.integer()) },
  { requiredKeys: [] },
);
const segment = fc.record(
  {
    speaker: field(fc.constantFrom("Agent", "Customer")),
    speakerId: field(fc.nat(3)),
    text: field(hostileText()),
    at: field(hostileText()),
    quality: field(fc.constantFrom("", "Low confidence · review", "Live · updating")),
    isFinal: field(fc.boolean()),
    turnEnd: field(fc.boolean()),
    engine: field(fc.constantFrom("Deepgram", "Groq Whisper", "Local English")),
    wordTimings: field(fc.array(timing, { maxLength: 4 })),
    language: field(fc.constantFrom("en", "tl")),
    receivedAt: field(fc.nat()),
  },
  // Without both a record is plainly skipped; the other fields are the ones worth varying.
  { requiredKeys: ["speaker", "text"] },
);
const chip = fc.record({ name: field(hostileText()), url: field(fc.oneof(fc.webUrl(), hostileText())), kind: field(fc.constantFrom("file", "website")) }, { requiredKeys: [] });

/** Stored text: absent, arbitrary, broken JSON, or a JSON list of near-records. */
function stored(records: fc.Arbitrary<unknown>): fc.Arbitrary<string | null> {
  return fc.oneof(
    { arbitrary: fc.constant(null), weight: 1 },
    { arbitrary: hostileText(["[", "]", "{", "}", '"', ",", ":", "null"]), weight: 1 },
    { arbitrary: fc.json({ maxDepth: 3 }), weight: 1 },
    {
      arbitrary: fc.array(fc.oneof({ arbitrary: records, weight: 4 }, { arbitrary: anyValue, weight: 1 }), { maxLength: 6 }).map((list) => JSON.stringify(list)),
      weight: 4,
    },
  );
}
const text = fc.option(hostileText(["interview", "call-center", ...THEME_IDS, "dark-titanium", "__proto__", "toString"]), { nil: null });
const channelText: fc.Arbitrary<LiveChannelText> = fc.record({
  reply: text,
  caption: text,
  mode: text,
  sources: stored(chip),
  theme: text,
  engineReason: text,
  transcript: stored(segment),
  session: fc.option(hostileText(["running", "idle"]), { nil: null }),
});

// Beside the drawn text, the bubbles turn the speaker number into text and compute with the arrival time.
const isOptional = (value: unknown, type: string) => value === undefined || value === null || typeof value === type;

describe("parseLiveChannel on arbitrary stored text", () => {
  it("never throws and gives only values of the channel's types", () => {
    fc.assert(
      fc.property(channelText, (stored) => {
        const channel = parseLiveChannel(stored);
        expect(channel.reply).not.toBe("");
        expect(channel.caption).not.toBe("");
        expect(["call-center", "interview"]).toContain(channel.mode);
        expect(THEME_IDS).toContain(channel.theme);
        expect(typeof channel.engineReason).toBe("string");
        for (const chip of channel.sources) {
          expect(typeof chip.name).toBe("string");
          expect(chip.url === null || typeof chip.url === "string").toBe(true);
        }
        for (const record of channel.transcript) {
          expect(typeof record.text).toBe("string");
          expect(typeof record.speaker).toBe("string");
          for (const [key, type] of [["at", "string"], ["quality", "string"], ["engine", "string"], ["speakerId", "number"], ["receivedAt", "number"]] as const) {
            expect(isOptional(record[key], type), `${key}: ${JSON.stringify(record[key])}`).toBe(true);
          }
          for (const word of record.wordTimings ?? []) {
            expect([typeof word.word, typeof word.startAt, typeof word.endAt]).toEqual(["string", "number", "number"]);
          }
        }
      }),
    );
  });
});

describe("the Vadu Zidaz window on arbitrary stored text", () => {
  afterEach(() => {
    cleanup();
    localStorage.clear();
    delete window.__native;
  });

  it("renders without throwing and shows stored markup as characters", () => {
    const keys: Record<keyof LiveChannelText, string> = {
      reply: "kq4_live_reply",
      caption: "kq4_live_source",
      mode: "kq4_live_mode",
      sources: "kq4_live_sources",
      theme: "kq4_theme",
      engineReason: "kq4_engine_reason",
      transcript: "kq4_live_transcript",
      session: "kq4_live_session",
    };
    fc.assert(
      fc.property(channelText, (channel) => {
        cleanup();
        localStorage.clear();
        for (const [name, key] of Object.entries(keys)) {
          const value = channel[name as keyof LiveChannelText];
          if (value !== null) localStorage.setItem(key, value);
        }
        installFakeNative("coach");
        const { container } = render(<LiveCoachWindow />);
        // The application icon is the window's one image; nothing stored adds an element of its own.
        expect([...container.querySelectorAll("img")].map((img) => img.className)).toEqual(["app-icon"]);
        expect(container.querySelector("script, iframe, object, embed, style, link, form, input")).toBeNull();
        for (const link of container.querySelectorAll("a")) expect(link.getAttribute("href")).toMatch(/^https?:/u);
        const caption = channel.caption || "Live suggestion";
        expect(container.querySelector(".coach-suggestion-foot")?.textContent).toBe(`${caption} · Review before saying`);
      }),
      { numRuns: 60 },
    );
  });

  it("draws the other records when one holds a speaker number that cannot become text", () => {
    const record = { speaker: "Customer", text: "Hello", at: "10:00" };
    localStorage.setItem("kq4_live_transcript", JSON.stringify([{ ...record, speakerId: { toString: 1 } }, { ...record, text: "Still here" }]));
    installFakeNative("coach");
    const { container } = render(<LiveCoachWindow />);
    expect([...container.querySelectorAll(".coach-chat-row")].map((row) => row.querySelector(".bubble-para")?.textContent)).toEqual(["Still here"]);
  });

  it.each(markupSnippets)("keeps %j as text in the caption", (snippet) => {
    localStorage.setItem("kq4_live_source", snippet);
    installFakeNative("coach");
    const { container } = render(<LiveCoachWindow />);
    expect(container.querySelector(".coach-suggestion-foot")?.textContent).toBe(`${snippet} · Review before saying`);
  });
});
