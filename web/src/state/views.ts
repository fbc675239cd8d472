// View ids of the main window, their sidebar titles and the work mode that offers them.
import type { WorkMode } from "../shared/types";

export type ViewId =
  | "dashboard"
  | "transcripts"
  | "velmarind"
  | "interview-details"
  | "interview-practice"
  | "settings"
  | "knowledge"
  | "about"
  | "support"
  | "profile"
  | "companies"
  | "audio";

export const VIEW_TITLES: Record<ViewId, string> = {
  dashboard: "Dashboard",
  transcripts: "Call History",
  velmarind: "Response Coach",
  "interview-details": "Details",
  "interview-practice": "Practice",
  settings: "Settings",
  knowledge: "Knowledge Base",
  about: "About Parlivo",
  support: "Contact Support",
  profile: "Profile",
  companies: "Companies",
  audio: "Audio",
};

/** Views that exist only in interview mode; every other view renders in both modes. */
export function viewRendersIn(view: ViewId, mode: WorkMode): boolean {
  return mode === "interview" || (view !== "interview-details" && view !== "interview-practice");
}
