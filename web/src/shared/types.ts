/** A knowledge source shown under a suggestion. */
export interface SourceChip {
  name: string;
  url: string | null;
  kind: "file" | "website" | "knowledge";
}

export type WorkMode = "call-center" | "interview";
