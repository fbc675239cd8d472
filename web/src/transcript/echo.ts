// Echo of the other party in the microphone: what the playback side said in the
// last 20 s, and how much of a microphone text repeats it.

export const echoWindowMs = 20_000;
export const shortEchoWindowMs = 6_000;
export const loopbackActiveMs = 1_000;
export const activeEchoThreshold = 0.5;
export const echoThreshold = 0.65;

export const echoStopwords: ReadonlySet<string> = new Set([
  "a", "an", "the", "and", "or", "but", "to", "of", "in", "on", "at", "for", "is", "it", "its", "that",
  "this", "i", "you", "we", "they", "he", "she", "be", "are", "was", "so", "do", "with", "as", "my",
  "your", "me", "im",
]);

/** Lower-cased words without apostrophes; anything but letters and digits separates. */
export function echoTokens(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/['’]/gu, "")
    .split(/[^\p{L}\p{M}\p{N}]+/u)
    .filter((token) => token.length > 0);
}

/** Equal, or long words sharing their first five characters ("order"/"orders"). */
export function tokensMatch(a: string, b: string): boolean {
  if (a === b) return true;
  return a.length >= 5 && b.length >= 5 && Math.abs(a.length - b.length) <= 2 && a.slice(0, 5) === b.slice(0, 5);
}

// One row of the subsequence table, reused between calls (the page has one thread).
let row = new Int32Array(64);

function lcsRow(size: number): Int32Array {
  if (row.length < size) row = new Int32Array(Math.max(size, row.length * 2));
  row.fill(0, 0, size);
  return row;
}

/** Advances the table by the candidate tokens; `cells[j]` ends as the LCS with mic[0..j). */
function extendLcs(cells: Int32Array, mic: readonly string[], candidate: readonly string[]): number {
  const n = mic.length;
  for (const token of candidate) {
    let diagonal = 0;
    for (let j = 1; j <= n; j++) {
      const up = cells[j];
      cells[j] = tokensMatch(mic[j - 1], token) ? diagonal + 1 : Math.max(up, cells[j - 1]);
      diagonal = up;
    }
  }
  return cells[n];
}

/** Longest common subsequence of two token lists under `tokensMatch`. */
export function tokenLcsLength(a: readonly string[], b: readonly string[]): number {
  if (a.length === 0 || b.length === 0) return 0;
  return extendLcs(lcsRow(a.length + 1), a, b);
}

export interface EchoEntry {
  tokens: string[];
  at: number;
  final: boolean;
}

interface CompareEntry {
  tokens: readonly string[];
}

const contentTokensOf = new WeakMap<EchoEntry, string[]>();

function contentTokens(entry: EchoEntry): string[] {
  let content = contentTokensOf.get(entry);
  if (!content) {
    content = entry.tokens.filter((token) => !echoStopwords.has(token));
    contentTokensOf.set(entry, content);
  }
  return content;
}

export class EchoDetector {
  entries: EchoEntry[] = [];
  lastLoopbackAt = 0;

  reset(): void {
    this.entries = [];
    this.lastLoopbackAt = 0;
  }

  /** Notes playback text; a newer text replaces an interim at the end. */
  noteLoopback(text: string, final: boolean, now: number = Date.now()): void {
    this.lastLoopbackAt = now;
    const tokens = echoTokens(text);
    if (tokens.length === 0) return;
    const last = this.entries[this.entries.length - 1];
    if (last && !last.final) this.entries.pop();
    this.entries.push({ tokens, at: now, final });
    this.prune(now);
  }

  loopbackActive(now: number = Date.now()): boolean {
    return now - this.lastLoopbackAt < loopbackActiveMs;
  }

  prune(now: number = Date.now()): void {
    if (this.entries.some((entry) => now - entry.at > echoWindowMs)) {
      this.entries = this.entries.filter((entry) => now - entry.at <= echoWindowMs);
    }
  }

  /** Share (0..1) of the microphone text found, in order, in one playback entry or two adjacent ones. */
  echoScore(text: string, now: number = Date.now()): number {
    this.prune(now);
    const all = echoTokens(text);
    if (all.length === 0) return 0;
    const content = all.filter((token) => !echoStopwords.has(token));
    const useContent = content.length >= 2;
    const mic = useContent ? content : all;
    const recentOnly = all.length <= 3;
    const compared: CompareEntry[] = [];
    for (const entry of this.entries) {
      if (recentOnly && now - entry.at > shortEchoWindowMs) continue;
      compared.push({ tokens: useContent ? contentTokens(entry) : entry.tokens });
    }
    let best = 0;
    for (let i = 0; i < compared.length; i++) {
      const cells = lcsRow(mic.length + 1);
      // The joined candidate continues the same table, so both shares cost one pass each.
      best = Math.max(best, extendLcs(cells, mic, compared[i].tokens) / mic.length);
      if (best >= 1) return 1;
      if (i + 1 < compared.length) {
        best = Math.max(best, extendLcs(cells, mic, compared[i + 1].tokens) / mic.length);
        if (best >= 1) return 1;
      }
    }
    return best;
  }

  /** Lower threshold while playback is speaking, unless strict. */
  isEcho(text: string, now: number = Date.now(), strict = false): boolean {
    const threshold = !strict && this.loopbackActive(now) ? activeEchoThreshold : echoThreshold;
    return this.echoScore(text, now) >= threshold;
  }
}

/** The one detector of the main window, emptied at every session start. */
export const echoDetector = new EchoDetector();
