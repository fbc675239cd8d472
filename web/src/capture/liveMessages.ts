// Result and error messages of the live speech-to-text service, turned into
// transcript segments.
import { isFillerWord, removeFillers } from "../transcript/fillers";
import type { Speaker, TranscriptSegment, WordTiming } from "../transcript/segment";

export const finalConfidenceFloor = 0.22;
export const lowConfidenceBelow = 0.62;
export const LOW_CONFIDENCE = "Low confidence · review";
export const LIVE_UNCONFIRMED = "Live · unconfirmed";

const NO_CREDIT = /ASR_PAYMENT_REQUIRED|insufficient credit|not enough credit|payment required|balance.*(?:low|empty|insufficient)/isu;
const ERROR_FIELDS = ["err_code", "err_msg", "error", "description", "message"] as const;

interface LiveWord {
  word?: unknown;
  punctuated_word?: unknown;
  confidence?: unknown;
  start?: unknown;
  end?: unknown;
  speaker?: unknown;
  language?: unknown;
}

export type LiveOutcome =
  | { kind: "ignore" }
  | { kind: "error"; text: string; noCredit: boolean }
  /** A final too unclear to keep; its blank copy still clears the speaker's interim. */
  | { kind: "withheld"; blank: TranscriptSegment; unclear: boolean }
  | { kind: "segments"; segments: TranscriptSegment[]; final: boolean; lowConfidence: boolean };

export interface LiveMessageContext {
  speaker: Speaker;
  /** Epoch ms of the speaker's first routed block this session; 0 = unset. */
  streamStart: number;
  /** Local time of day as text. */
  at: string;
}

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const text = (value: unknown) => (typeof value === "string" ? value : "");

function wordText(word: LiveWord): string {
  return typeof word.punctuated_word === "string" ? word.punctuated_word : text(word.word);
}

function mostFrequentLanguage(words: readonly LiveWord[]): string {
  const counts = new Map<string, number>();
  for (const word of words) {
    const language = text(word.language);
    if (language) counts.set(language, (counts.get(language) ?? 0) + 1);
  }
  let best = "";
  let bestCount = 0;
  for (const [language, count] of counts) if (count > bestCount) [best, bestCount] = [language, count];
  return best;
}

interface SpeakerRun {
  speakerId: number | undefined;
  runText: string;
  runWords: LiveWord[];
}

function speakerRuns(words: readonly LiveWord[], final: boolean): SpeakerRun[] {
  const runs: SpeakerRun[] = [];
  for (const word of words) {
    const id = isNumber(word.speaker) ? word.speaker : 0;
    const last = runs[runs.length - 1];
    if (last && last.speakerId === id) last.runWords.push(word);
    else runs.push({ speakerId: id, runText: "", runWords: [word] });
  }
  for (const run of runs) {
    const joined = run.runWords.map(wordText).filter(Boolean).join(" ").trim();
    run.runText = final ? removeFillers(joined) : joined;
  }
  return runs.filter((run) => run.runText !== "");
}

function timings(words: readonly LiveWord[], streamStart: number, final: boolean): WordTiming[] {
  if (!streamStart) return [];
  return words
    .filter((w) => wordText(w) !== "" && isNumber(w.start) && isNumber(w.end) && !(final && isFillerWord(wordText(w))))
    .map((w) => ({ word: wordText(w), startAt: streamStart + (w.start as number) * 1000, endAt: streamStart + (w.end as number) * 1000 }));
}

/** One message of the live service, as text. */
export function readLiveMessage(raw: string, context: LiveMessageContext): LiveOutcome {
  let message: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (parsed === null || typeof parsed !== "object") return { kind: "ignore" };
    message = parsed as Record<string, unknown>;
  } catch {
    return { kind: "ignore" };
  }
  const errorText = ERROR_FIELDS.map((field) => message[field])
    .filter((value) => value !== undefined && value !== null && String(value) !== "")
    .map(String)
    .join(" ");
  if (message.type === "Error" || errorText) return { kind: "error", text: errorText, noCredit: NO_CREDIT.test(errorText) };
  if (message.type !== "Results") return { kind: "ignore" };

  const channel = (message.channel ?? {}) as { alternatives?: unknown };
  const alternative = (Array.isArray(channel.alternatives) ? channel.alternatives[0] : undefined) as
    | { transcript?: unknown; languages?: unknown; words?: unknown }
    | undefined;
  const speechFinal = message.speech_final === true;
  const final = message.is_final === true || speechFinal;
  const transcript = text(alternative?.transcript).trim();
  const phrase = final ? removeFillers(transcript) : transcript;
  const { speaker } = context;
  const blank: TranscriptSegment = { speaker, text: "", at: context.at, quality: "", isFinal: true, turnEnd: speechFinal, engine: "Deepgram" };
  if (phrase === "") return final ? { kind: "withheld", blank, unclear: false } : { kind: "ignore" };

  const words = (Array.isArray(alternative?.words) ? alternative.words : []) as LiveWord[];
  const confidence = words.length === 0 ? 1 : words.reduce((sum, w) => sum + (isNumber(w.confidence) ? w.confidence : 0), 0) / words.length;
  if (final && confidence < finalConfidenceFloor) return { kind: "withheld", blank, unclear: true };

  const languages = Array.isArray(alternative?.languages) ? alternative.languages : [];
  const language = mostFrequentLanguage(words) || text(languages[0]);
  let runs = speaker === "Customer" && words.some((w) => isNumber(w.speaker)) ? speakerRuns(words, final) : [];
  if (runs.length === 0) {
    const first = words[0];
    runs = [{ speakerId: speaker === "Customer" ? (first && isNumber(first.speaker) ? first.speaker : 0) : undefined, runText: phrase, runWords: words }];
  }
  const lowConfidence = confidence < lowConfidenceBelow;
  const quality = final ? (lowConfidence ? LOW_CONFIDENCE : "") : LIVE_UNCONFIRMED;
  const segments = runs.map((run, i): TranscriptSegment => {
    const segment: TranscriptSegment = {
      speaker,
      text: run.runText,
      at: context.at,
      quality,
      isFinal: final,
      turnEnd: i === runs.length - 1 ? speechFinal : false,
      engine: "Deepgram",
      language,
      wordTimings: timings(run.runWords, context.streamStart, final),
    };
    if (run.speakerId !== undefined) segment.speakerId = run.speakerId;
    return segment;
  });
  return { kind: "segments", segments, final, lowConfidence };
}
