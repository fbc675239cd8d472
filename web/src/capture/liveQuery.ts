// Query parameters of the live speech-to-text connection and the reduced sets
// tried when the service refuses the full one.
import type { Speaker } from "../transcript/segment";

/** The live service. The security policy admits this host only; tests map it to a loopback fake. */
export const LIVE_SERVICE_HOST = "api.deepgram.com";
export const LIVE_LISTEN_URL = `wss://${LIVE_SERVICE_HOST}/v1/listen`;
export const LIVE_MODEL = "nova-3";

export type QueryParam = readonly [name: string, value: string];
export type ParameterSet = readonly QueryParam[];

/** The connection's language and hints for a speaker's language code. */
export function liveLanguage(code: string): { language: string; hints: string[] } {
  if (code === "auto") return { language: "multi", hints: ["en", "tl"] };
  if (code === "en") return { language: "en-US", hints: [] };
  if (code === "tl") return { language: "tl", hints: [] };
  return { language: "multi", hints: [code] };
}

export function fullParameterSet(speaker: Speaker, languageCode: string, keyterms: readonly string[]): ParameterSet {
  const { language, hints } = liveLanguage(languageCode);
  const set: QueryParam[] = [
    ["model", LIVE_MODEL],
    ["language", language],
    ["encoding", "linear16"],
    ["sample_rate", "16000"],
    ["channels", "1"],
    ["interim_results", "true"],
    ["endpointing", "900"],
    ["utterance_end_ms", "1200"],
    ["punctuate", "true"],
    ["smart_format", "true"],
    ["vad_events", "true"],
  ];
  if (speaker === "Customer") set.push(["diarize", "true"]);
  for (const hint of hints) set.push(["language_hint", hint]);
  for (const term of keyterms.slice(0, 50)) set.push(["keyterm", term]);
  return set;
}

const without = (set: ParameterSet, names: readonly string[]) => set.filter(([name]) => !names.includes(name));
const holds = (set: ParameterSet, name: string) => set.some(([n]) => n === name);

/** What a reduced set turned off, for the status line; null for the full set and the one without diarize. */
export type Reduction = null | "language hints" | "language hints and custom vocabulary";

/** The sets to try, in order: full, without diarize, without hints, without hints, keyterms and diarize. */
export function fallbackSets(full: ParameterSet): { set: ParameterSet; reduction: Reduction }[] {
  const sets: { set: ParameterSet; reduction: Reduction }[] = [{ set: full, reduction: null }];
  if (holds(full, "diarize")) sets.push({ set: without(full, ["diarize"]), reduction: null });
  if (holds(full, "language_hint")) sets.push({ set: without(full, ["language_hint"]), reduction: "language hints" });
  if (holds(full, "keyterm")) {
    sets.push({ set: without(full, ["language_hint", "keyterm", "diarize"]), reduction: "language hints and custom vocabulary" });
  }
  return sets;
}

/** HTML form encoding (a blank as "+"), order kept. */
export function encodeQuery(set: ParameterSet): string {
  return new URLSearchParams(set.map(([name, value]) => [name, value])).toString();
}

/** The set as the key diagnosis posts it: streaming-only parameters removed. */
export function diagnosisQuery(set: ParameterSet): string {
  return encodeQuery(without(set, ["interim_results", "endpointing", "utterance_end_ms", "vad_events"]));
}

export function liveUrl(set: ParameterSet): string {
  return `${LIVE_LISTEN_URL}?${encodeQuery(set)}`;
}

/** The developer panel's key test: three languages against the diagnosis. */
export const KEY_TEST_QUERIES: readonly { label: string; query: string }[] = [
  { label: "English", query: "&language=en-US" },
  { label: "Auto (English/Tagalog)", query: "&language=multi&language_hint=en&language_hint=tl" },
  { label: "Tagalog", query: "&language=tl" },
].map(({ label, query }) => ({ label, query: `model=${LIVE_MODEL}&encoding=linear16&sample_rate=16000&channels=1${query}` }));
