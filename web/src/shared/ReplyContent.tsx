// A suggested reply. Minimal until the shared controls land.
export interface ReplyContentProps {
  text: string;
  compact?: boolean;
}

export function ReplyContent({ text, compact = false }: ReplyContentProps) {
  return <div className={compact ? "reply-content compact" : "reply-content"}>{text}</div>;
}
