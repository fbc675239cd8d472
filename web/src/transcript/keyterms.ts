// Keyterms for the live connection: the user's vocabulary first, then names and
// acronyms mined from the interview profile.
import { INTERVIEW_KEYS } from "../platform/storageKeys";
import type { WorkMode } from "../shared/types";
import { localPreferenceStore, type PreferenceStore } from "./preferences";

export const keytermLimit = 50;

export const keytermStopwords: ReadonlySet<string> = new Set([
  "The", "This", "That", "These", "Those", "We", "You", "Your", "Our", "They", "It", "In", "On", "At", "For",
  "With", "And", "Or", "But", "As", "To", "Of", "A", "An", "If", "When", "While", "Responsibilities",
  "Requirements", "Qualifications", "Experience", "Skills", "Job", "Role", "About", "Benefits", "Must",
  "Should", "Will", "Ability", "Strong", "Preferred", "Required", "US", "OK", "I",
]);

const INTERVIEW_PROFILE_KEYS = [INTERVIEW_KEYS.position, INTERVIEW_KEYS.company, INTERVIEW_KEYS.job] as const;

export interface KeytermCandidate {
  term: string;
  score: number;
}

const VOCABULARY_SEPARATORS = /[,;\r\n]+/u;
const ACRONYM = /\b[A-Z][A-Z0-9]{1,5}s?\b/gu;
const JOINED_NAME = /\b[A-Za-z][A-Za-z0-9]*(?:[.\-+#][A-Za-z0-9]+)+\+*/gu;
const CAPITALISED_RUN = /(?<=[a-z0-9,;:()]\s)[A-Z][a-zA-Z0-9]+(?:\s[A-Z][a-zA-Z0-9]+){0,2}/gu;
const EXTRA_TEXT_CHARS = 20_000;

function cleanTerm(raw: string): string | null {
  const term = raw
    .replace(/\s+/gu, " ")
    .replace(/^[^\p{L}\p{N}]+/u, "")
    .replace(/[^\p{L}\p{N}+#]+$/u, "")
    .trim();
  if (term.length < 2 || term.length > 40 || term.split(" ").length > 5 || keytermStopwords.has(term)) return null;
  return term;
}

/** At most 50 terms, best first; every vocabulary term outranks every mined one. */
export function buildKeyterms(vocabulary: string, extraTexts: readonly string[]): string[] {
  const candidates = new Map<string, KeytermCandidate>();
  const add = (raw: string, weight: number) => {
    const term = cleanTerm(raw);
    if (term === null) return;
    const key = term.toLowerCase();
    const candidate = candidates.get(key);
    if (candidate) candidate.score += weight;
    else candidates.set(key, { term, score: weight });
  };

  for (const piece of vocabulary.split(VOCABULARY_SEPARATORS)) add(piece, 1000);
  for (const extra of extraTexts) {
    const text = extra.slice(0, EXTRA_TEXT_CHARS);
    if (text.trim() === "") continue;
    if (text.length <= 60 && !/[.\r\n]/u.test(text)) add(text, 50);
    for (const [match] of text.matchAll(ACRONYM)) add(match, 3);
    for (const [match] of text.matchAll(JOINED_NAME)) add(match, 3);
    for (const [match] of text.matchAll(CAPITALISED_RUN)) add(match, 2);
  }
  // Array.prototype.sort is stable: equal scores keep their insertion order.
  return [...candidates.values()]
    .sort((a, b) => b.score - a.score)
    .slice(0, keytermLimit)
    .map((candidate) => candidate.term);
}

/** The texts mined for keyterms: the stored interview profile in interview mode, nothing otherwise. */
export function keytermExtraTexts(workMode: WorkMode, store: PreferenceStore = localPreferenceStore): string[] {
  return workMode === "interview" ? INTERVIEW_PROFILE_KEYS.map((key) => store.read(key) ?? "") : [];
}
