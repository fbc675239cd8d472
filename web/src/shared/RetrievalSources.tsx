// The "Sources used" row. Minimal until the shared controls land.
import type { SourceChip } from "./types";

export interface RetrievalSourcesProps {
  sources: SourceChip[];
  onOpenKnowledge: (source: SourceChip) => void;
}

export function RetrievalSources({ sources }: RetrievalSourcesProps) {
  if (sources.length === 0) return null;
  return <div className="retrieval-sources">{sources.map((s) => s.name).join(", ")}</div>;
}
