// Records of the native side and the settings the frame shares with the views.
import type { WorkMode } from "./types";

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

/** The five descriptive fields of a call as Call History's form edits them. */
export interface CallDetailsForm {
  subject: string;
  contact_name: string;
  phone_number: string;
  location: string;
  source_app: string;
}

export const EMPTY_CALL_FORM: CallDetailsForm = { subject: "", contact_name: "", phone_number: "", location: "", source_app: "" };

export function formFromCall(call: CallRecord): CallDetailsForm {
  return {
    subject: call.subject ?? "",
    contact_name: call.contact_name ?? "",
    phone_number: call.phone_number ?? "",
    location: call.location ?? "",
    source_app: call.source_app ?? "",
  };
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

/** A knowledge source of a company, stored as JSON under its sources key (keys in this order). */
export interface KnowledgeSource {
  id: string;
  name: string;
  kind: "file" | "website";
  addedAt: string;
  status: string;
  content: string;
  sourceUrl?: string;
}

/** How suggestions are phrased for a company. */
export type CallStyle = "general" | "customer-service" | "sales" | "business";

export interface UserProfile {
  firstName: string;
  lastName: string;
  email: string;
  phone: string;
}

export interface InterviewProfile {
  position: string;
  company: string;
  job: string;
  resume: string;
}

/** How much of the job description and of the resume an interview prompt carries (their start). */
export const jobDescriptionChars = 1_800;
export const resumeChars = 3_500;

/** The outcome line of an AI connection save, test or clear. */
export interface ConnectionFeedback {
  kind: "success" | "error";
  text: string;
}
