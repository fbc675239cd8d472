// The words of one bubble, the word being spoken highlighted.
import type { ReactNode } from "react";
import { splitParagraphs } from "./bubbles";
import type { TranscriptBubble } from "./segment";

export interface KaraokeTextProps {
  bubble: Pick<TranscriptBubble, "text" | "isFinal" | "wordTimings">;
  /** Epoch milliseconds from the hosting view's 80 ms clock. */
  now: number;
}

function paragraphWords(paragraph: string, liveLastWord: boolean): ReactNode[] {
  const pieces = paragraph.split(/(\s+)/u).filter((piece) => piece !== "");
  let last = pieces.length - 1;
  while (last >= 0 && /^\s+$/u.test(pieces[last])) last--;
  return pieces.map((piece, i) =>
    liveLastWord && i === last ? (
      <span key={i} className="karaoke-word karaoke-live">
        {piece}
      </span>
    ) : (
      piece
    ),
  );
}

export function KaraokeText({ bubble, now }: KaraokeTextProps) {
  const paragraphs = splitParagraphs(bubble.text);
  const timings = bubble.wordTimings ?? [];
  if (paragraphs.length <= 1 && timings.length > 0) {
    return (
      <span className="karaoke-text">
        {timings.map((timing, i) => (
          <span key={i}>
            {i > 0 && " "}
            <span className={now >= timing.startAt && now <= timing.endAt ? "karaoke-word karaoke-live" : "karaoke-word"}>{timing.word}</span>
          </span>
        ))}
      </span>
    );
  }
  const live = bubble.isFinal === false;
  return (
    <div className="bubble-paragraphs">
      {paragraphs.map((paragraph, i) => (
        <p key={i} className="bubble-para">
          {paragraphWords(paragraph, live && i === paragraphs.length - 1)}
        </p>
      ))}
    </div>
  );
}
