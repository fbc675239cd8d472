// What the frame hands the capture engine, which is mounted for the life of the
// main window and fills the two session step references on every render.
import type { ComponentType } from "react";
import type { WorkMode } from "../shared/types";
import type { TranscriptSegment } from "../transcript/segment";
import type { StepRef } from "./sessionController";

/** Transcription settings saved outside the engine (the setup wizard); each new value is adopted. */
export interface SavedSpeechSettings {
  deepgramKey?: string;
  speechEndpoint?: string;
  speechModel?: string;
}

/** The microphone as the check found it: its track's label, or who holds it (then it was not opened). */
export type MicrophoneCheck = { label: string } | { heldBy: string };
/** The playback capture as the check found it: started and stopped once, or who holds it. */
export type PlaybackCheck = { checked: true } | { heldBy: string };

/**
 * What the setup wizard's check asks of the capture engine, which alone starts and
 * stops the captures: it never stops one another holds. Each fails with the device's own error.
 */
export interface AudioCheckPort {
  checkMicrophone(): Promise<MicrophoneCheck>;
  checkPlayback(): Promise<PlaybackCheck>;
  countInputs(): Promise<number>;
}

export interface AudioCheckRef {
  current: AudioCheckPort | null;
}

export interface CaptureEngineProps {
  apiKey: string;
  companyId: number | null;
  callAssistActive: boolean;
  startCaptureRef: StepRef;
  stopCaptureRef: StepRef;
  /** Filled by the engine while it is mounted. */
  audioCheckRef: AudioCheckRef;
  activeView: "settings" | "audio";
  developerMode: boolean;
  workMode: WorkMode;
  onTranscript: (segment: TranscriptSegment) => void;
  onCallFinished: () => void;
  onTranscriptionStatus: (status: string) => void;
  /** A notice for the dashboard's banner (a microphone lost mid-call). */
  onBanner: (text: string) => void;
  /** The latest such save, a new object each time; the next session uses it. */
  savedSpeech?: SavedSpeechSettings | null;
}

export type CaptureEngine = ComponentType<CaptureEngineProps>;
