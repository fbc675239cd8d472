// Transcription preferences of the capture engine: stored values, their defaults,
// and the run-once migrations that reset old defaults.
import { readStored, writeStored } from "../platform/storage";
import { MIGRATION_KEYS as MIGRATION, PREFERENCE_KEYS, SPEECH_LANGUAGE_USER_SET_KEY } from "../platform/storageKeys";
import type { Speaker } from "./segment";

export const defaultVocabulary = "AI, LLM, generative AI, large language model, foundation model, fine-tuning, prompt engineering";
export const GROQ_API_HOST = "api.groq.com";
export const defaultSpeechEndpoint = `https://${GROQ_API_HOST}/openai/v1/audio/transcriptions`;
export const defaultSpeechModel = "whisper-large-v3-turbo";

export const LANGUAGE_CODES = ["auto", "en", "tl", "ru", "uk"] as const;
export type LanguageChoice = (typeof LANGUAGE_CODES)[number];
export const SEGMENT_SECONDS = [8, 10, 15] as const;
export type SegmentSeconds = (typeof SEGMENT_SECONDS)[number];

/** Where preferences live; local storage unless a test hands in another. */
export interface PreferenceStore {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export const localPreferenceStore: PreferenceStore = {
  read: readStored,
  write: (key, value) => void writeStored(key, value),
};

const DONE = "done";

/** Runs `migrate` unless its flag is set, then sets the flag. */
function once(store: PreferenceStore, flag: string, migrate: () => void): void {
  if (store.read(flag) !== null) return;
  migrate();
  store.write(flag, DONE);
}

function isLanguage(value: string | null): value is LanguageChoice {
  return value !== null && (LANGUAGE_CODES as readonly string[]).includes(value);
}

export function loadSegmentSeconds(store: PreferenceStore = localPreferenceStore): SegmentSeconds {
  const key = PREFERENCE_KEYS.segmentSeconds;
  once(store, MIGRATION.segmentV2, () => {
    const stored = store.read(key);
    if (stored === null || stored === "10") store.write(key, "15");
  });
  once(store, MIGRATION.segmentV3, () => {
    const stored = store.read(key);
    if (stored === null || Number(stored) === 15) store.write(key, "10");
  });
  once(store, MIGRATION.segmentV4, () => {
    if (Number(store.read(key) ?? "10") === 10) store.write(key, "8");
  });
  const value = Number(store.read(key) ?? "8");
  return (SEGMENT_SECONDS as readonly number[]).includes(value) ? (value as SegmentSeconds) : 8;
}

export function loadSpeechLanguage(store: PreferenceStore = localPreferenceStore): string {
  const key = PREFERENCE_KEYS.speechLanguage;
  const userSet = () => store.read(SPEECH_LANGUAGE_USER_SET_KEY) !== null;
  once(store, MIGRATION.languageV2, () => {
    const stored = store.read(key);
    if (stored === null || stored === "auto") store.write(key, "en");
  });
  once(store, MIGRATION.languageV3, () => {
    if (!userSet() && store.read(key) === "en") store.write(key, "auto");
  });
  once(store, MIGRATION.languageV4, () => {
    const stored = store.read(key);
    if (!userSet() && (stored === null || stored === "auto")) store.write(key, "en");
  });
  return store.read(key) ?? "auto";
}

/** A speaker's language; an unset or invalid one follows a manual-check language the user chose. */
export function loadSourceLanguage(key: string, fallback: LanguageChoice, store: PreferenceStore = localPreferenceStore): LanguageChoice {
  const stored = store.read(key);
  if (isLanguage(stored)) return stored;
  const manual = store.read(PREFERENCE_KEYS.speechLanguage);
  if (store.read(SPEECH_LANGUAGE_USER_SET_KEY) === "true" && isLanguage(manual)) return manual;
  return fallback;
}

export function loadMicProcessingFlag(key: string, store: PreferenceStore = localPreferenceStore): boolean {
  once(store, MIGRATION.micEchoV2, () => {
    store.write(PREFERENCE_KEYS.noiseSuppression, "false");
    store.write(PREFERENCE_KEYS.echoCancellation, "true");
    store.write(PREFERENCE_KEYS.autoGain, "false");
  });
  once(store, MIGRATION.micEchoV3, () => {
    store.write(PREFERENCE_KEYS.echoCancellation, "true");
    store.write(PREFERENCE_KEYS.noiseSuppression, "true");
    store.write(PREFERENCE_KEYS.autoGain, "true");
  });
  return store.read(key) === "true";
}

export interface TranscriptionPreferences {
  selectedMic: string;
  noiseSuppression: boolean;
  echoCancellation: boolean;
  autoGain: boolean;
  silenceDetection: boolean;
  micLanguage: LanguageChoice;
  systemLanguage: LanguageChoice;
  vocabulary: string;
  speechEndpoint: string;
  speechModel: string;
  speechLanguage: string;
  segmentSeconds: SegmentSeconds;
}

/** Everything the engine reads at mount, loaders in their mount order. */
export function loadTranscriptionPreferences(store: PreferenceStore = localPreferenceStore): TranscriptionPreferences {
  const speechLanguage = loadSpeechLanguage(store);
  const micLanguage = loadSourceLanguage(PREFERENCE_KEYS.micLanguage, "auto", store);
  const systemLanguage = loadSourceLanguage(PREFERENCE_KEYS.systemLanguage, "en", store);
  const segmentSeconds = loadSegmentSeconds(store);
  return {
    selectedMic: store.read(PREFERENCE_KEYS.selectedMic) ?? "",
    noiseSuppression: loadMicProcessingFlag(PREFERENCE_KEYS.noiseSuppression, store),
    echoCancellation: loadMicProcessingFlag(PREFERENCE_KEYS.echoCancellation, store),
    autoGain: loadMicProcessingFlag(PREFERENCE_KEYS.autoGain, store),
    silenceDetection: store.read(PREFERENCE_KEYS.silenceDetection) !== "false",
    micLanguage,
    systemLanguage,
    vocabulary: store.read(PREFERENCE_KEYS.vocabulary) ?? defaultVocabulary,
    speechEndpoint: store.read(PREFERENCE_KEYS.speechEndpoint) ?? defaultSpeechEndpoint,
    speechModel: store.read(PREFERENCE_KEYS.speechModel) ?? defaultSpeechModel,
    speechLanguage,
    segmentSeconds,
  };
}

/** Writes one changed preference at once; choosing the manual-check language marks it user-set. */
export function writePreference<K extends keyof TranscriptionPreferences>(
  name: K,
  value: TranscriptionPreferences[K],
  store: PreferenceStore = localPreferenceStore,
): void {
  store.write(PREFERENCE_KEYS[name], String(value));
  if (name === "speechLanguage") store.write(SPEECH_LANGUAGE_USER_SET_KEY, "true");
}

/** The microphone never runs on automatic detection: "auto" follows the playback language, else English. */
export function speakerLanguage(speaker: Speaker, languages: Pick<TranscriptionPreferences, "micLanguage" | "systemLanguage">): string {
  if (speaker === "Customer") return languages.systemLanguage;
  if (languages.micLanguage !== "auto") return languages.micLanguage;
  return languages.systemLanguage !== "auto" ? languages.systemLanguage : "en";
}
