// The "Sources used" row under a reply.
import { BookOpen, Link } from "lucide-react";
import type { SourceChip } from "./types";

export interface RetrievalSourcesProps {
  sources: SourceChip[];
  onOpenKnowledge: (source: SourceChip) => void;
}

/** Only web addresses become links; anything else (file paths, script URLs) stays inside the app. */
export function webAddress(url: string | null): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}

export function RetrievalSources({ sources, onOpenKnowledge }: RetrievalSourcesProps) {
  if (sources.length === 0) return null;
  return (
    <div className="retrieval-sources">
      <strong>Sources used</strong>
      {sources.map((source, i) => {
        const href = webAddress(source.url);
        return href ? (
          <a key={i} className="source-chip" href={href} target="_blank" rel="noopener noreferrer">
            <Link size={13} aria-hidden="true" />
            {source.name}
          </a>
        ) : (
          <button key={i} type="button" className="source-chip" onClick={() => onOpenKnowledge(source)}>
            <BookOpen size={13} aria-hidden="true" />
            {source.name}
            {" · open knowledge"}
          </button>
        );
      })}
    </div>
  );
}
