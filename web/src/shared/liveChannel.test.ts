import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clearStaleLiveChannel,
  parseLiveChannel,
  publishLive,
  readLiveChannelText,
  resetLiveChannelForSession,
  type LiveChannelText,
} from "./liveChannel";

const absent: LiveChannelText = {
  reply: null,
  caption: null,
  mode: null,
  sources: null,
  theme: null,
  engineReason: null,
  transcript: null,
  session: null,
};

const segment = { speaker: "Customer", text: "Hello", at: "10:00:01" };

describe("parseLiveChannel", () => {
  it("gives the defaults when every key is absent", () => {
    expect(parseLiveChannel(absent)).toEqual({
      reply: "Waiting for the conversation.",
      caption: "Live suggestion",
      mode: "call-center",
      sources: [],
      theme: "charcoal-red",
      engineReason: "",
      transcript: [],
      running: false,
    });
  });

  it.each([
    ["an emptied reply counts as absent", { reply: "" }, "reply", "Waiting for the conversation."],
    ["an emptied caption counts as absent", { caption: "" }, "caption", "Live suggestion"],
    ["interview mode", { mode: "interview" }, "mode", "interview"],
    ["an unknown mode", { mode: "party" }, "mode", "call-center"],
    ["transcript holding an object", { transcript: "{}" }, "transcript", []],
    ["broken transcript JSON", { transcript: '[{"speaker":' }, "transcript", []],
    ["sources that are not a list", { sources: '"file"' }, "sources", []],
    ["broken sources JSON", { sources: "[" }, "sources", []],
    ["records that cannot be drawn are skipped", { transcript: JSON.stringify([null, 5, { text: "x" }, segment, { ...segment, at: {} }]) }, "transcript", [segment]],
    [
      "records whose speaker number or arrival time would throw when drawn are skipped",
      { transcript: JSON.stringify([{ ...segment, speakerId: { toString: 1 } }, { ...segment, receivedAt: { valueOf: null, toString: null } }, { ...segment, speakerId: 2 }]) },
      "transcript",
      [{ ...segment, speakerId: 2 }],
    ],
    [
      "chips without a name are skipped, odd addresses become null",
      { sources: JSON.stringify([{ url: "https://a" }, { name: "Price list", url: 7, kind: "file" }]) },
      "sources",
      [{ name: "Price list", url: null, kind: "file" }],
    ],
  ] as const)("%s", (_name, stored, field, expected) => {
    expect(parseLiveChannel({ ...absent, ...stored })[field]).toEqual(expected);
  });
});

describe("live channel writes", () => {
  beforeEach(() => localStorage.clear());

  it("a session start empties the previous session and stamps the mode", () => {
    localStorage.setItem("kq4_live_reply", "Old reply");
    localStorage.setItem("kq4_live_source", "AI response · m");
    localStorage.setItem("kq4_live_sources", '[{"name":"a","url":null,"kind":"knowledge"}]');
    localStorage.setItem("kq4_live_transcript", JSON.stringify([segment]));
    localStorage.setItem("kq4_engine_reason", "No Deepgram key is saved.");
    resetLiveChannelForSession("interview");
    expect(readLiveChannelText()).toMatchObject({
      reply: "",
      caption: "",
      sources: "[]",
      transcript: "[]",
      mode: "interview",
      engineReason: null,
    });
  });

  it("opening the main window forgets the previous run's detached flag, reply and engine reason", () => {
    localStorage.setItem("kq4_coach_detached", "true");
    localStorage.setItem("kq4_live_reply", "Stale reply");
    localStorage.setItem("kq4_live_sources", '[{"name":"a","url":null,"kind":"knowledge"}]');
    localStorage.setItem("kq4_engine_reason", "No Deepgram key is saved. Offline English backup in use.");
    clearStaleLiveChannel();
    expect(localStorage.getItem("kq4_coach_detached")).toBe("false");
    expect(parseLiveChannel(readLiveChannelText())).toMatchObject({
      reply: "Waiting for the conversation.",
      sources: [],
      engineReason: "",
    });
  });

  describe("with storage refusing one key (nearly full)", () => {
    const setItem = Storage.prototype.setItem;
    afterEach(() => vi.restoreAllMocks());
    const refuse = (refused: string) =>
      vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
        if (key === refused) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
        setItem.call(this, key, value);
      });
    const earlier = { reply: "Old reply", caption: "AI response · m", sources: '[{"name":"a","url":null,"kind":"knowledge"}]' };
    const next = { reply: "New reply", caption: "Exact catalogue lookup · b.csv", sources: [{ name: "b.csv", url: null, kind: "file" as const }] };

    it.each(["kq4_live_reply", "kq4_live_source", "kq4_live_sources"])(
      "refusing %s leaves the reply, its caption and its chips as they were, and says so",
      (refused) => {
        localStorage.setItem("kq4_live_reply", earlier.reply);
        localStorage.setItem("kq4_live_source", earlier.caption);
        localStorage.setItem("kq4_live_sources", earlier.sources);
        refuse(refused);
        expect(publishLive(next)).toBe(false);
        expect(readLiveChannelText()).toMatchObject(earlier);
      },
    );

    it("a reply never written before is taken away again when its caption is refused", () => {
      refuse("kq4_live_source");
      expect(publishLive(next)).toBe(false);
      expect(readLiveChannelText()).toMatchObject({ reply: null, caption: null, sources: null });
    });

    it("a refused reply does not hold back the transcript or the mode written with it", () => {
      refuse("kq4_live_reply");
      expect(publishLive({ ...next, transcript: [{ ...segment, speaker: "Customer" as const }], mode: "interview" })).toBe(false);
      expect(readLiveChannelText()).toMatchObject({ reply: null, mode: "interview" });
      expect(parseLiveChannel(readLiveChannelText()).transcript.map((s) => s.text)).toEqual(["Hello"]);
    });
  });
});
