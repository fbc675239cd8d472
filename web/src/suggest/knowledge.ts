// A company's stored knowledge as the suggestion engine reads it, and the
// selection of the parts a question touches.
import { readKnowledge, readSources } from "../knowledge/knowledgeStore";
import { placeholderDescriptionPattern } from "../shared/companyDetails";
import type { KnowledgeSource } from "../shared/records";

export interface CompanyKnowledge {
  text: string;
  sources: KnowledgeSource[];
}

export const knowledgeBlockChars = 4_500;
export const APPROVED_KNOWLEDGE = "Approved company knowledge";
export const PROFILE_SOURCE = "Company profile description";
export const KNOWLEDGE_BEGIN = "<<<BEGIN COMPANY KNOWLEDGE>>>";
export const KNOWLEDGE_END = "<<<END COMPANY KNOWLEDGE>>>";

/** The stored pair for a company. */
export function readCompanyKnowledge(companyId: number | null): CompanyKnowledge {
  if (companyId === null) return { text: "", sources: [] };
  return { text: readKnowledge(companyId), sources: readSources(companyId) };
}

/** The trimmed description, or "" when it is a placeholder. */
export function companyProfile(description: string | undefined): string {
  const trimmed = (description ?? "").trim();
  return placeholderDescriptionPattern.test(trimmed) ? "" : trimmed;
}

const TEST_LINE = /(?<![\p{L}\p{N}_])(?:TEST|DEMO)-[\p{L}\p{N}]|(?<![\p{L}\p{N}_])(?:FICTIONAL|TEST ONLY|SYNTHETIC TEST)(?![\p{L}\p{N}_])/iu;

/** Drops every line that marks test or demo data. */
export function withoutTestLines(text: string): string {
  // One scan of the whole text first: most knowledge holds no test line at all.
  if (!TEST_LINE.test(text)) return text;
  return text
    .split(/\r?\n/u)
    .filter((line) => !TEST_LINE.test(line))
    .join("\n");
}

export function queryWords(query: string): string[] {
  return query
    .toLowerCase()
    .split(/[^a-z0-9]+/u)
    .filter((word) => word.length > 3);
}

/** One case-insensitive pattern for the query words (they hold only a-z and digits). */
function wordsPattern(words: readonly string[]): RegExp | null {
  return words.length === 0 ? null : new RegExp(words.join("|"), "i");
}

/** The block an import appends to the knowledge text for a source. */
export function sourceBlock(name: string, content: string): string {
  return `\n\n--- SOURCE: ${name} ---\n${content}`;
}

/** Removes the first copy of a source's text from the knowledge text (its import block, else the bare text). */
function withoutSourceText(text: string, source: KnowledgeSource): string {
  const block = sourceBlock(source.name, source.content);
  let at = text.indexOf(block);
  let length = block.length;
  if (at < 0 && source.content.trim() !== "") {
    at = text.indexOf(source.content);
    length = source.content.length;
  }
  return at < 0 ? text : text.slice(0, at) + text.slice(at + length);
}

const MARKER_MARGIN = 64;
const HEADER_LIKE = /^\s*SOURCE\s*:/iu;
// Anything that reads as a fence marker: brackets around the words, any case, any spacing.
// It starts only at a run's first bracket, so a long run of brackets is scanned once.
const MARKER_LIKE = /(?<!<)<+\s*(?:BEGIN|END)\s+COMPANY\s+KNOWLEDGE\s*>+/giu;

/**
 * Takes the brackets off everything that reads as a fence marker, again and
 * again: taking them off one can join the text around it into another
 * ("<<< <<<END COMPANY KNOWLEDGE>>> >>>"). Each pass shortens the text.
 */
function withoutFenceMarkers(text: string): string {
  for (let result = text; ; ) {
    const next = result.replace(MARKER_LIKE, (marker) => marker.replace(/[<>]/gu, ""));
    if (next === result) return result;
    result = next;
  }
}

/** A line of reference data that imitates a block header must not be read as one. */
function withoutHeaderLines(text: string): string {
  return text
    .split("\n")
    .map((line) => (HEADER_LIKE.test(line) ? `| ${line}` : line))
    .join("\n");
}

/** A name on one line, so it cannot open a header of its own, and no marker in it. */
function oneLine(name: string): string {
  return withoutFenceMarkers(name.replace(/\s+/gu, " ").trim());
}

export interface KnowledgeSelection {
  /** The knowledge block, at most knowledgeBlockChars long (may be empty). */
  block: string;
  /** Names of the sources whose text the block carries. */
  sourcesUsed: string[];
  /** No source with content and no approved knowledge: the prompt falls back to general knowledge. */
  generalMode: boolean;
}

/**
 * Selects knowledge for a question. `asked` is the other party's own words. A
 * source counts as used only when part of its text survives the cut, and no
 * source's text is sent twice (an import stores it in the knowledge text too).
 */
export function selectKnowledge(knowledge: CompanyKnowledge, profile: string, asked: string): KnowledgeSelection {
  const words = wordsPattern(queryWords(asked));
  const mentions = (text: string) => words !== null && words.test(text);
  const withContent = knowledge.sources.filter((source) => source.content.trim() !== "");
  const selected = withContent
    .map((source) => ({ source, content: withoutTestLines(source.content) }))
    .filter(({ content }) => content.trim() !== "" && mentions(content));

  let approvedRaw = knowledge.text;
  for (const { source } of selected) approvedRaw = withoutSourceText(approvedRaw, source);
  const approved = withoutTestLines(approvedRaw);

  const blocks: { name: string | null; header: string; body: string }[] = [];
  if (profile) blocks.push({ name: null, header: `SOURCE: ${PROFILE_SOURCE}`, body: profile });
  for (const { source, content } of selected) blocks.push({ name: source.name, header: `SOURCE: ${oneLine(source.name)}`, body: content });
  const approvedUsed = approved.trim() !== "" && mentions(approved);
  if (approved.trim() !== "") blocks.push({ name: approvedUsed ? APPROVED_KNOWLEDGE : null, header: `SOURCE: ${APPROVED_KNOWLEDGE}`, body: approved });

  const sourcesUsed: string[] = [];
  let full = "";
  for (const block of blocks) {
    if (full) full += "\n\n";
    full += `${block.header}\n`;
    const room = knowledgeBlockChars - full.length;
    if (room <= 0) break;
    if (block.name !== null && block.body.length > 0) sourcesUsed.push(block.name);
    // Only what can survive the cut is neutralised (with a margin for a marker across it).
    full += withoutHeaderLines(withoutFenceMarkers(block.body.slice(0, room + MARKER_MARGIN)));
  }
  return {
    // Once more over the whole block: a name and the text below it may make a marker together.
    // Cutting afterwards cannot make one: a marker in the cut block was one before the cut.
    block: withoutFenceMarkers(full).slice(0, knowledgeBlockChars),
    sourcesUsed,
    // No source had content, so the approved text is all the knowledge there is.
    generalMode: withContent.length === 0 && approved.trim() === "",
  };
}
