// Loading a company's knowledge, seeding the sample companies' starter facts.
import { readKnowledge, readSources, writeKnowledge, writeSources, type KnowledgeSource } from "./knowledgeStore";
import { starterKnowledgeFor } from "./starterKnowledge";

/**
 * Texts an earlier version stored in place of real knowledge. Only a stored
 * text that is one of them as a whole is replaced by starter facts: a text the
 * user wrote that merely quotes the phrase stays.
 */
const PLACEHOLDER_KNOWLEDGE_TEXTS = [
  "Initial company profile. Add verified services, pricing, business hours, and policies when supplied.",
  "Tessaly Supply sells AEDs and AED accessories online.",
].map(normalizeForComparison);

function normalizeForComparison(text: string): string {
  return text.trim().replace(/\s+/g, " ").toLowerCase();
}

export function isPlaceholderKnowledge(text: string): boolean {
  const normalized = normalizeForComparison(text);
  return normalized === "" || PLACEHOLDER_KNOWLEDGE_TEXTS.includes(normalized);
}

export interface LoadedKnowledge {
  text: string;
  sources: KnowledgeSource[];
  /** The sample company's site address, for the website field. */
  starterUrl?: string;
}

/** Reads a company's knowledge; a sample company with a placeholder text gets its starter facts stored. */
export function loadCompanyKnowledge(companyId: number, companyName: string): LoadedKnowledge {
  const starter = starterKnowledgeFor(companyName);
  let text = readKnowledge(companyId);
  let sources = readSources(companyId);
  if (starter && isPlaceholderKnowledge(text)) {
    text = starter.text;
    writeKnowledge(companyId, text);
    const hasStarterSource = sources.some((source) => source.kind === "website" && source.sourceUrl === starter.url);
    if (!hasStarterSource) {
      const seed: KnowledgeSource = {
        id: `seed-${companyId}`,
        name: `${companyName} · official website`,
        kind: "website",
        addedAt: "Company reference",
        status: "Public website starter facts · verify time-sensitive details",
        content: starter.text,
        sourceUrl: starter.url,
      };
      sources = [seed, ...sources];
    }
    writeSources(companyId, sources);
  }
  return { text, sources, starterUrl: starter?.url };
}
