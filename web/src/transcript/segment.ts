// One piece of live transcript, as the transcription engines build it.

export type Speaker = "Agent" | "Customer";

export interface WordTiming {
  word: string;
  /** Epoch milliseconds. */
  startAt: number;
  endAt: number;
}

export interface TranscriptSegment {
  speaker: Speaker;
  /** Diarized playback speaker; absent counts as 0. */
  speakerId?: number;
  text: string;
  /** Local time of day as text. */
  at: string;
  /** "", "Low confidence · review", "Live · unconfirmed" or "Live · updating". */
  quality?: string;
  /** false for interim text; absent counts as final. */
  isFinal?: boolean;
  turnEnd?: boolean;
  /** "Deepgram", "Groq Whisper" or "Local English". */
  engine?: string;
  wordTimings?: WordTiming[];
  language?: string;
  /** Epoch milliseconds at which the live transcript received it. */
  receivedAt?: number;
  /** Set on a microphone segment the gate rejected. */
  dropped?: boolean;
  /**
   * Epoch milliseconds at which the gate received a final it held back for the
   * echo recheck. `applyTranscript` files the segment at that moment of the
   * conversation (and stores it as its `receivedAt`) instead of at the end.
   */
  heardAt?: number;
}

/** A run of consecutive segments of one speaker, shown as one speech bubble. */
export interface TranscriptBubble extends TranscriptSegment {
  /** `receivedAt` of the run's last segment (0 when absent). */
  lastAt: number;
}
