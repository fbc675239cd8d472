/** A knowledge source shown under a suggestion. */
export interface SourceChip {
  name: string;
  url: string | null;
  kind: "file" | "website" | "knowledge";
}

export type WorkMode = "call-center" | "interview";

/** One labelled section of a suggested reply. */
export interface ReplyPart {
  kind: "script" | "guidance" | "source";
  label: string;
  text: string;
}
