// Who holds each of the two captures, as the capture engine keeps it and the
// panels and the setup wizard name it.

/** The running session, a test in Settings, or the setup wizard's check. */
export type CaptureHolder = "session" | "test" | "check";
export type CaptureKind = "microphone" | "playback";

/** The holder as the texts name it: "in use by {name}". */
export function holderName(kind: CaptureKind, holder: CaptureHolder): string {
  if (holder === "session") return "the running session";
  if (holder === "check") return "the setup wizard's check";
  return kind === "microphone" ? "the microphone test in Settings" : "the playback test in Settings";
}
