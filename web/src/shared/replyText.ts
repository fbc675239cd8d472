// Text functions behind the reply display: tidying, division into labelled
// sections, and the personal-input cues a reply asks the user to fill in.
import type { ReplyPart } from "./types";

const SCRIPT_LABEL = "Suggested response";
const SOURCE_LABEL = "Sources";

// A label only counts at the start of a word: "Resources:" holds no "Sources:".
const NOT_AFTER_WORD = String.raw`(?<![\p{L}\p{N}_])`;

const BREAK_BEFORE = new RegExp(
  String.raw`[ \t]+(?=(?:Agent note:|Sources:|Delivery (?:tip|note|guidance):))`,
  "giu",
);

const LABELS = [
  "Suggested response",
  "Suggested script",
  "Spoken script",
  "Agent note",
  "Delivery tips",
  "Delivery tip",
  "Delivery guidance",
  "Coaching tips",
  "Coaching tip",
  "Coach tips",
  "Coach tip",
  "Sources",
];

function labelPattern(): RegExp {
  return new RegExp(`${NOT_AFTER_WORD}(${LABELS.join("|")})\\s*:\\s*`, "giu");
}

export function tidyReplyText(text: string): string {
  return text
    .replaceAll("**", "")
    .replace(BREAK_BEFORE, "\n\n")
    .replace(/(?:\r?\n){3,}/g, "\n\n")
    .trim();
}

function partFor(written: string, text: string): ReplyPart {
  const lower = written.toLowerCase();
  if (lower === "sources") return { kind: "source", label: SOURCE_LABEL, text };
  if (/note|tip|guidance/.test(lower)) return { kind: "guidance", label: written, text };
  return { kind: "script", label: SCRIPT_LABEL, text };
}

export function splitReplyParts(reply: string): ReplyPart[] {
  const text = tidyReplyText(reply);
  const matches = [...text.matchAll(labelPattern())];
  if (matches.length === 0) return text ? [{ kind: "script", label: SCRIPT_LABEL, text }] : [];

  const parts: ReplyPart[] = [];
  const lead = text.slice(0, matches[0].index).trim();
  if (lead) parts.push({ kind: "script", label: SCRIPT_LABEL, text: lead });
  matches.forEach((match, i) => {
    const start = match.index + match[0].length;
    const end = i + 1 < matches.length ? matches[i + 1].index : text.length;
    const body = text.slice(start, end).trim();
    if (body) parts.push(partFor(match[1], body));
  });
  return parts;
}

const CUE_WORDS = "Say|Needs|Need|Insert|Add|Your|Fill|Replace|Give|Mention|State|Provide|Personal";

/** An opening bracket, a cue word as a whole word, and the rest up to the first closing bracket. */
export const personalCuePattern = new RegExp(String.raw`\[(?:${CUE_WORDS})(?![\p{L}\p{N}_])[^\]]*\]`, "giu");

export interface DisplayPiece {
  text: string;
  cue: boolean;
}

/** The text cut into plain pieces and personal-input cues, in order. */
export function personalInputPieces(text: string): DisplayPiece[] {
  const pieces: DisplayPiece[] = [];
  let at = 0;
  for (const match of text.matchAll(new RegExp(personalCuePattern.source, personalCuePattern.flags))) {
    if (match.index > at) pieces.push({ text: text.slice(at, match.index), cue: false });
    pieces.push({ text: match[0], cue: true });
    at = match.index + match[0].length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), cue: false });
  return pieces;
}
