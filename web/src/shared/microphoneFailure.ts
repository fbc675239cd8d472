// Why the microphone did not open, told apart the same way wherever access is
// asked for: a refusal, no microphone at all (WebKit then reports "Invalid
// constraint"), or another failure in its own words.
export type MicrophoneFailure = "refused" | "missing" | "other";

/** `inputs`: the microphones listed after the failure; -1 when the list failed too. */
export function microphoneFailure(error: unknown, inputs: number): MicrophoneFailure {
  const name = error !== null && typeof error === "object" && "name" in error ? String(error.name) : "";
  if (name === "NotAllowedError" || name === "SecurityError") return "refused";
  if (inputs === 0 || name === "NotFoundError") return "missing";
  return "other";
}

/** What to do when no microphone exists, ending with the button that asks again. */
export function noMicrophoneText(button: string): string {
  return `No microphone was found. Connect a microphone or headset, check that your system lists it, then press ${button} again.`;
}
