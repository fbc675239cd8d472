// The upload of one recorded chunk to the audio-transcription endpoint and the
// reading of its verbose reply.
import { removeFillers } from "../transcript/fillers";
import type { Speaker } from "../transcript/segment";
import { LOW_CONFIDENCE } from "./liveMessages";

export const noSpeechDiscard = 0.72;
export const lowLogprobBelow = -0.75;

/** The upload's file name; the chunk's media type decides the extension. */
export function chunkFileName(speaker: Speaker, type: string, nowMs: number): string {
  const media = type || "audio/webm";
  const ext = media.includes("mp4") ? "mp4" : media.includes("ogg") ? "ogg" : media.includes("wav") ? "wav" : "webm";
  return `${speaker.toLowerCase()}-${nowMs}.${ext}`;
}

export function chunkForm(speaker: Speaker, chunk: Blob, options: { model: string; language: string; nowMs: number }): FormData {
  const form = new FormData();
  form.append("file", chunk, chunkFileName(speaker, chunk.type, options.nowMs));
  form.append("model", options.model || "whisper-large-v3-turbo");
  form.append("response_format", "verbose_json");
  form.append("temperature", "0");
  if (options.language !== "auto") form.append("language", options.language);
  return form;
}

export type ChunkResult =
  | { kind: "empty"; language: string }
  | { kind: "non-speech"; language: string }
  | { kind: "text"; text: string; language: string; quality: string; words: number };

const mean = (values: number[]) => (values.length === 0 ? 0 : values.reduce((a, b) => a + b, 0) / values.length);

/** The values of a field that read as finite numbers; a missing or empty field is no value. */
function numbersOf(segments: unknown[], field: string): number[] {
  const values: number[] = [];
  for (const segment of segments) {
    const raw = segment && typeof segment === "object" ? (segment as Record<string, unknown>)[field] : undefined;
    if (raw === undefined || raw === null || raw === "") continue;
    const value = Number(raw);
    if (Number.isFinite(value)) values.push(value);
  }
  return values;
}

export function readChunkResult(body: unknown): ChunkResult {
  const reply = (body && typeof body === "object" ? body : {}) as Record<string, unknown>;
  const raw = typeof reply.text === "string" && reply.text ? reply.text : typeof reply.transcript === "string" ? reply.transcript : "";
  const text = removeFillers(raw);
  const language = reply.language == null ? "" : String(reply.language).trim();
  if (!text) return { kind: "empty", language };
  const segments = Array.isArray(reply.segments) ? reply.segments : [];
  const noSpeech = numbersOf(segments, "no_speech_prob");
  if (noSpeech.length > 0 && mean(noSpeech) >= noSpeechDiscard) return { kind: "non-speech", language };
  const logprobs = numbersOf(segments, "avg_logprob");
  const words = text.split(/\s+/u).filter(Boolean).length;
  const low = words < 3 || (logprobs.length > 0 && mean(logprobs) < lowLogprobBelow);
  return { kind: "text", text, language, quality: low ? LOW_CONFIDENCE : "", words };
}

/** " (en)" after a known language, nothing otherwise. */
export const languageNote = (language: string) => (language ? ` (${language})` : "");
