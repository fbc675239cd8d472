// A suggested reply shown as labelled sections. Every piece of the reply goes
// into the page as a text node: replies come from a model and may hold markup.
import { memo, type ReactNode } from "react";
import { personalInputPieces, splitReplyParts } from "./replyText";

export { personalCuePattern, splitReplyParts, tidyReplyText } from "./replyText";

export interface ReplyContentProps {
  text: string;
  compact?: boolean;
}

/** The text as display pieces, each personal-input cue in bold. */
export function flagPersonalInputs(text: string): ReactNode[] {
  return personalInputPieces(text).map((piece, i) =>
    piece.cue ? (
      <strong key={i} className="personal-input-flag">
        {piece.text}
      </strong>
    ) : (
      piece.text
    ),
  );
}

// Memoised: the frame re-renders every 80 ms for word highlighting, and a reply only changes with its text.
export const ReplyContent = memo(function ReplyContent({ text, compact = false }: ReplyContentProps) {
  return (
    <div className={compact ? "reply-content compact" : "reply-content"}>
      {splitReplyParts(text).map((part, i) => (
        <section key={i} className={`reply-part reply-${part.kind}`}>
          <span className="reply-label">{part.label}</span>
          <p>{flagPersonalInputs(part.text)}</p>
        </section>
      ))}
    </div>
  );
});
