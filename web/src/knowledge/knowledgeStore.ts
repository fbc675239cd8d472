// A company's knowledge in local storage: the approved text under
// kq4_knowledge_<id> and its source list under kq4_sources_<id>. The
// suggestion engine reads both through readKnowledge/readSources.
import { readStored, readStoredJson, writeStored, writeStoredTogether } from "../platform/storage";
import { knowledgeKey, sourcesKey } from "../platform/storageKeys";
import type { KnowledgeSource } from "../shared/records";

// One imported or seeded source; its keys, in their order, are the stored format.
export type { KnowledgeSource };

/** The block by which a source's text is appended to and removed from the knowledge text. */
export function sourceBlock(source: Pick<KnowledgeSource, "name" | "content">): string {
  return `\n\n--- SOURCE: ${source.name} ---\n${source.content}`;
}

/** The stored knowledge text of a company; empty when absent. */
export function readKnowledge(companyId: number): string {
  return readStored(knowledgeKey(companyId)) ?? "";
}

function isSource(value: unknown): value is KnowledgeSource {
  return typeof value === "object" && value !== null && typeof (value as Record<string, unknown>).name === "string";
}

/**
 * The stored source list of a company; empty when absent or unreadable. Elements
 * without a name are skipped and missing texts read as empty, so one bad record
 * cannot break the list.
 */
export function readSources(companyId: number): KnowledgeSource[] {
  return readStoredJson<unknown[]>(sourcesKey(companyId), [], Array.isArray)
    .filter(isSource)
    .map((source) => ({
      ...source,
      addedAt: typeof source.addedAt === "string" ? source.addedAt : "",
      status: typeof source.status === "string" ? source.status : "",
      content: typeof source.content === "string" ? source.content : "",
      kind: source.kind === "website" ? ("website" as const) : ("file" as const),
    }));
}

export function writeKnowledge(companyId: number, text: string): boolean {
  return writeStored(knowledgeKey(companyId), text);
}

export function writeSources(companyId: number, sources: KnowledgeSource[]): boolean {
  return writeStored(sourcesKey(companyId), JSON.stringify(sources));
}

/**
 * Stores a company's text and sources together: when the second write fails
 * the first key gets its earlier value back, so a source list never names
 * text the knowledge lacks, nor the reverse.
 */
export function writeCompanyKnowledge(companyId: number, text: string, sources: KnowledgeSource[]): boolean {
  return writeStoredTogether([
    [sourcesKey(companyId), JSON.stringify(sources)],
    [knowledgeKey(companyId), text],
  ]);
}

/** A time-based id: milliseconds since the epoch, a hyphen, six base-36 characters. */
export function newSourceId(now = Date.now(), random = Math.random()): string {
  return `${now}-${random.toString(36).slice(2, 8)}`;
}

/** The text with the first occurrence of the source's block taken out (unchanged when edited away). */
export function withoutSourceBlock(text: string, source: KnowledgeSource): string {
  if (!source.content) return text;
  const block = sourceBlock(source);
  const at = text.indexOf(block);
  return at < 0 ? text : text.slice(0, at) + text.slice(at + block.length);
}

/** Appends sources, in order, to a company's list and the blocks of those with text to its knowledge text. */
export function appendSources(
  text: string,
  sources: KnowledgeSource[],
  added: KnowledgeSource[],
): { text: string; sources: KnowledgeSource[] } {
  return {
    text: text + added.filter((source) => source.content !== "").map((source) => sourceBlock(source)).join(""),
    sources: [...sources, ...added],
  };
}
