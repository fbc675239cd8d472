// Microphone finals that carry no usable words: hesitations, breaths, or doubtful
// text in a language the microphone is not set to.
import { echoTokens } from "./echo";
import type { TranscriptSegment } from "./segment";

export const noiseWords: ReadonlySet<string> = new Set(["hm", "hmm", "mm", "mhm", "ah", "oh", "uh", "um", "huh", "eh", "er", "ha", "hah"]);

const languageNameCodes: Readonly<Record<string, string>> = {
  english: "en",
  tagalog: "tl",
  filipino: "tl",
  russian: "ru",
  ukrainian: "uk",
};

/** "English" → "en", "en-US" → "en"; empty stays empty. */
export function languageCode(name: string): string {
  const key = name.trim().toLowerCase();
  return Object.hasOwn(languageNameCodes, key) ? languageNameCodes[key] : key.slice(0, 2);
}

export function isNoiseSegment(segment: Pick<TranscriptSegment, "text" | "quality" | "language">, expectedLanguage?: string): boolean {
  const tokens = echoTokens(segment.text);
  if (tokens.length === 0 || (tokens.length <= 2 && tokens.every((token) => noiseWords.has(token)))) return true;
  if (!(segment.quality ?? "").startsWith("Low")) return false;
  if (tokens.length <= 2) return true;
  const detected = languageCode(segment.language ?? "");
  return detected !== "" && !!expectedLanguage && expectedLanguage !== "auto" && detected !== expectedLanguage;
}
