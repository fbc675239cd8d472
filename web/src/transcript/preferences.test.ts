import { afterEach, describe, expect, it } from "vitest";
import {
  defaultSpeechEndpoint,
  defaultVocabulary,
  loadSegmentSeconds,
  loadSourceLanguage,
  loadSpeechLanguage,
  loadTranscriptionPreferences,
  localPreferenceStore,
  speakerLanguage,
  writePreference,
  type LanguageChoice,
  type PreferenceStore,
} from "./preferences";
import { MIGRATION_KEYS as MIGRATIONS, PREFERENCE_KEYS } from "../platform/storageKeys";

const MIGRATION_KEYS = Object.values(MIGRATIONS);

function memoryStore(initial: Record<string, string> = {}): PreferenceStore & { values: Map<string, string> } {
  const values = new Map(Object.entries(initial));
  return { values, read: (key) => values.get(key) ?? null, write: (key, value) => void values.set(key, value) };
}

const allMigrated = Object.fromEntries(MIGRATION_KEYS.map((key) => [key, "done"]));

describe("loading preferences", () => {
  it("a fresh store gets the defaults and every migration flag", () => {
    const store = memoryStore();
    expect(loadTranscriptionPreferences(store)).toEqual({
      selectedMic: "",
      noiseSuppression: true,
      echoCancellation: true,
      autoGain: true,
      silenceDetection: true,
      micLanguage: "auto",
      systemLanguage: "en",
      vocabulary: defaultVocabulary,
      speechEndpoint: defaultSpeechEndpoint,
      speechModel: "whisper-large-v3-turbo",
      speechLanguage: "en",
      segmentSeconds: 8,
    });
    expect(MIGRATION_KEYS.map((key) => store.values.get(key))).toEqual(Array(8).fill("done"));
    expect(defaultSpeechEndpoint).toMatch(/^https:\/\/[^/]+\/openai\/v1\/audio\/transcriptions$/);
  });

  // [stored chunk length, migration flags set?, answer, stored afterwards]
  it.each<[string | null, boolean, number, string | undefined]>([
    [null, false, 8, "8"],
    ["15", false, 8, "8"],
    ["10", false, 8, "8"],
    ["8", false, 8, "8"],
    ["15", true, 15, "15"],
    ["10", true, 10, "10"],
    ["12", true, 8, "12"],
    [null, true, 8, undefined],
  ])("chunk length %s (migrated before: %s) → %d", (stored, migrated, answer, after) => {
    const store = memoryStore({ ...(migrated ? allMigrated : {}), ...(stored === null ? {} : { [PREFERENCE_KEYS.segmentSeconds]: stored }) });
    expect(loadSegmentSeconds(store)).toBe(answer);
    expect(store.values.get(PREFERENCE_KEYS.segmentSeconds)).toBe(after);
  });

  // [stored manual-check language, user set, migrated before, answer]
  it.each<[string | null, boolean, boolean, string]>([
    [null, false, false, "en"],
    ["auto", false, false, "en"],
    ["en", false, false, "en"],
    ["auto", true, false, "en"],
    ["tl", true, false, "tl"],
    ["auto", false, true, "auto"],
    [null, false, true, "auto"],
  ])("manual-check language %s (user set: %s, migrated: %s) → %s", (stored, userSet, migrated, answer) => {
    const store = memoryStore({
      ...(migrated ? allMigrated : {}),
      ...(stored === null ? {} : { [PREFERENCE_KEYS.speechLanguage]: stored }),
      ...(userSet ? { kq4_speech_language_user_set: "true" } : {}),
    });
    expect(loadSpeechLanguage(store)).toBe(answer);
  });

  it.each<[Record<string, string>, LanguageChoice, LanguageChoice]>([
    [{ kq4_speech_language: "tl", kq4_speech_language_user_set: "true" }, "tl", "tl"],
    [{ kq4_speech_language: "tl", kq4_speech_language_user_set: "true", kq4_mic_speech_language: "german" }, "tl", "tl"],
    [{ kq4_speech_language: "tl" }, "auto", "en"],
    [{ kq4_speech_language: "de", kq4_speech_language_user_set: "true" }, "auto", "en"],
    [{ kq4_mic_speech_language: "ru", kq4_system_speech_language: "uk" }, "ru", "uk"],
  ])("source languages from %j → microphone %s, playback %s", (stored, mic, playback) => {
    const store = memoryStore(stored);
    expect([loadSourceLanguage(PREFERENCE_KEYS.micLanguage, "auto", store), loadSourceLanguage(PREFERENCE_KEYS.systemLanguage, "en", store)]).toEqual([mic, playback]);
  });

  it("the manual-check language chosen as tl makes both speakers tl after the mount", () => {
    const store = memoryStore();
    loadTranscriptionPreferences(store);
    writePreference("speechLanguage", "tl", store);
    const again = loadTranscriptionPreferences(store);
    expect([again.speechLanguage, again.micLanguage, again.systemLanguage]).toEqual(["tl", "tl", "tl"]);
  });

  it("switches stay as the user left them once migrated; an empty vocabulary stays empty", () => {
    const store = memoryStore({ ...allMigrated, kq4_auto_gain: "false", kq4_silence_detection: "false", kq4_custom_vocabulary: "" });
    const loaded = loadTranscriptionPreferences(store);
    expect([loaded.noiseSuppression, loaded.autoGain, loaded.silenceDetection, loaded.vocabulary]).toEqual([false, false, false, ""]);
    // Before the migrations ran, all three are switched on.
    const old = memoryStore({ kq4_noise_suppression: "false", kq4_echo_cancellation: "false", kq4_auto_gain: "false" });
    const migrated = loadTranscriptionPreferences(old);
    expect([migrated.noiseSuppression, migrated.echoCancellation, migrated.autoGain]).toEqual([true, true, true]);
  });
});

describe("storing preferences", () => {
  afterEach(() => localStorage.clear());

  it("writes one preference at once as text; the manual-check language marks itself user-set", () => {
    loadTranscriptionPreferences(localPreferenceStore);
    writePreference("autoGain", false);
    writePreference("segmentSeconds", 15);
    expect([localStorage.getItem("kq4_auto_gain"), localStorage.getItem("kq4_segment_seconds"), localStorage.getItem("kq4_speech_language_user_set")]).toEqual(["false", "15", null]);
    writePreference("speechLanguage", "ru");
    expect(localStorage.getItem("kq4_speech_language_user_set")).toBe("true");
  });
});

describe("speakerLanguage", () => {
  // [microphone, playback, Agent, Customer]
  it.each<[LanguageChoice, LanguageChoice, string, string]>([
    ["auto", "en", "en", "en"],
    ["auto", "auto", "en", "auto"],
    ["auto", "tl", "tl", "tl"],
    ["ru", "auto", "ru", "auto"],
    ["en", "uk", "en", "uk"],
  ])("microphone %s, playback %s → Agent %s, Customer %s", (micLanguage, systemLanguage, agent, customer) => {
    const languages = { micLanguage, systemLanguage };
    expect([speakerLanguage("Agent", languages), speakerLanguage("Customer", languages)]).toEqual([agent, customer]);
  });
});
