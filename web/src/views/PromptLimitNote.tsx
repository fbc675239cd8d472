// Under a text that prompts use only the start of: how much of it answers use.
export function PromptLimitNote({ text, limit }: { text: string; limit: number }) {
  const length = text.trim().length;
  if (length <= limit) return null;
  return (
    <p className="settings-note prompt-limit-note">
      {`Answers use the first ${limit.toLocaleString()} of these ${length.toLocaleString()} characters; the rest is not sent. Put what matters most for this role first.`}
    </p>
  );
}
