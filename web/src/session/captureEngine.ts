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

export interface CaptureEngineProps {
  apiKey: string;
  companyId: number | null;
  callAssistActive: boolean;
  startCaptureRef: StepRef;
  stopCaptureRef: StepRef;
  activeView: "settings" | "audio";
  developerMode: boolean;
  workMode: WorkMode;
  onTranscript: (segment: TranscriptSegment) => void;
  onCallFinished: () => void;
  onTranscriptionStatus: (status: string) => void;
  /** The latest such save, a new object each time; the next session uses it. */
  savedSpeech?: SavedSpeechSettings | null;
}

export type CaptureEngine = ComponentType<CaptureEngineProps>;
