// What the frame hands the capture engine, which is mounted for the life of the
// main window and fills the two session step references on every render.
import type { ComponentType } from "react";
import type { WorkMode } from "../shared/types";
import type { TranscriptSegment } from "../transcript/segment";
import type { StepRef } from "./sessionController";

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
}

export type CaptureEngine = ComponentType<CaptureEngineProps>;
