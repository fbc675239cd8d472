// Records and settings the frame shares with the views.
import type { WorkMode } from "../shared/types";

export interface CompanyRecord {
  id: number;
  name: string;
  description: string;
  created_at: string;
}

export interface CallRecord {
  id: number;
  company_id: number;
  started_at: string;
  mode: string;
  outcome: string;
  ended_at: string | null;
  subject: string | null;
  contact_name: string | null;
  phone_number: string | null;
  location: string | null;
  source_app: string | null;
  company_name: string | null;
  is_random: boolean;
}

export interface AppSettings {
  ai_provider: string;
  speech_provider: string;
  processing_mode: string;
}

export const DEFAULT_SETTINGS: AppSettings = {
  ai_provider: "flexible",
  speech_provider: "flexible",
  processing_mode: "cloud",
};

/** The name a live session carries in each work mode. */
export function sessionName(mode: WorkMode): string {
  return mode === "interview" ? "Ravirudor Aziduzara" : "Duri Vizide";
}
