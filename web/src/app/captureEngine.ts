// What the frame hands the capture engine, which is mounted for the life of the
// main window and fills the two session references on every render.
import type { ComponentType, MutableRefObject } from "react";
import type { WorkMode } from "../shared/types";
import type { TranscriptSegment } from "../transcript/segment";

export type SessionStep = () => Promise<void>;

export interface CaptureEngineProps {
  apiKey: string;
  companyId: number | null;
  callAssistActive: boolean;
  startCaptureRef: MutableRefObject<SessionStep | null>;
  stopCaptureRef: MutableRefObject<SessionStep | null>;
  activeView: "settings" | "audio";
  developerMode: boolean;
  workMode: WorkMode;
  onTranscript: (segment: TranscriptSegment) => void;
  onCallFinished: () => void;
  onTranscriptionStatus: (status: string) => void;
}

export type CaptureEngine = ComponentType<CaptureEngineProps>;
