// Hesitation words ("um", "uhh", "hmmm") removed from final transcript text.
import { SENTENCE_END } from "./bubbles";

const HESITATION = String.raw`(?:um+|uh+|erm+|er+|hmm+|mm+)`;
// "ends at a word boundary": no letter, mark, digit or underscore follows.
const WORD_END = String.raw`(?![\p{L}\p{M}\p{N}_])`;
const TRAILING_MARKS = String.raw`[,;:.!?…\-]*`;

const FILLER = new RegExp(String.raw`(?<=^|\s)${HESITATION}${WORD_END}${TRAILING_MARKS}\s*`, "giu");
// A quote or bracket may close the sentence after its mark, as the turn wait allows.
const FILLER_AT_END = new RegExp(String.raw`(?<=^|\s)${HESITATION}${WORD_END}(${TRAILING_MARKS})(["')\]]?)\s*$`, "iu");
const FILLER_WORD = new RegExp(String.raw`^${HESITATION}[,;:.!?…\-]*$`, "iu");
const CLOSING_MARKS = /[.!?…]+/gu;
const HAS_WORD = /[\p{L}\p{N}]/u;

/**
 * A filler that ends the text takes its punctuation with it, but the sentence's
 * closing mark is kept: "Can you help me, um?" must stay a question, because the
 * turn wait depends on how the last sentence ends.
 */
function removeTrailingFillers(text: string): string {
  let rest = text;
  let closing = "";
  let closer = "";
  for (let match = FILLER_AT_END.exec(rest); match; match = FILLER_AT_END.exec(rest)) {
    const marks = (match[1].match(CLOSING_MARKS) ?? []).join("");
    // A quote or bracket is kept only together with the mark it follows.
    if (match[2] && (closing || closer || !marks)) break;
    if (!closing) [closing, closer] = [marks, match[2]];
    rest = rest.slice(0, match.index);
  }
  if (rest.length === text.length || !closing) return rest;
  rest = rest.replace(/(?:\s|[,;:]|\s[-–—]+)+$/u, "");
  if (!HAS_WORD.test(rest)) return rest;
  return SENTENCE_END.test(rest) ? rest + closer : rest + closing + closer;
}

export function removeFillers(text: string): string {
  return removeTrailingFillers(text)
    .replace(FILLER, "")
    .replace(/\s+(?=[,.;!?])/gu, "")
    .replace(/^[,;:]\s*/u, "")
    .replace(/[ \t]{2,}/gu, " ")
    .trim();
}

/** True when the word is nothing but one hesitation token and punctuation. */
export function isFillerWord(word: string): boolean {
  return FILLER_WORD.test(word.trim());
}
