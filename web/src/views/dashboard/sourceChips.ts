// Chips for the sources row, built from the names of the sources a reply used.
import type { SourceChip } from "../../shared/types";

export interface NamedSource {
  name: string;
  sourceUrl?: string | null;
  kind?: SourceChip["kind"];
}

export function sourceChipsFor(names: string[], companySources: NamedSource[]): SourceChip[] {
  return names.map((name) => {
    const source = companySources.find((s) => s.name === name);
    return { name, url: source?.sourceUrl ?? null, kind: source?.kind ?? "knowledge" };
  });
}
