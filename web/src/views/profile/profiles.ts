// The user's profile and interview details as stored in local storage.
import { readStored, writeStored } from "../../platform/storage";
import { INTERVIEW_KEYS, PROFILE_KEYS, SUPPORT_EMAIL_KEY } from "../../platform/storageKeys";
import { defaultSupportEmail } from "../buildConfig";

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

export const PROFILE_FIELDS = Object.keys(PROFILE_KEYS) as (keyof UserProfile)[];
export const INTERVIEW_FIELDS = ["position", "company", "job", "resume"] as const satisfies readonly (keyof InterviewProfile)[];

export function readUserProfile(): UserProfile {
  return {
    firstName: readStored(PROFILE_KEYS.firstName) ?? "",
    lastName: readStored(PROFILE_KEYS.lastName) ?? "",
    email: readStored(PROFILE_KEYS.email) ?? "",
    phone: readStored(PROFILE_KEYS.phone) ?? "",
  };
}

export function storeUserProfile(profile: UserProfile): void {
  for (const field of PROFILE_FIELDS) writeStored(PROFILE_KEYS[field], profile[field]);
}

export function readInterviewProfile(): InterviewProfile {
  return {
    position: readStored(INTERVIEW_KEYS.position) ?? "",
    company: readStored(INTERVIEW_KEYS.company) ?? "",
    job: readStored(INTERVIEW_KEYS.job) ?? "",
    resume: readStored(INTERVIEW_KEYS.resume) ?? "",
  };
}

export function storeInterviewField(field: keyof InterviewProfile, value: string): void {
  writeStored(INTERVIEW_KEYS[field], value);
}

/** The inbox Contact Support writes to; the build's default until one was entered. */
export function readSupportEmail(): string {
  return readStored(SUPPORT_EMAIL_KEY) ?? defaultSupportEmail;
}

export function storeSupportEmail(address: string): void {
  writeStored(SUPPORT_EMAIL_KEY, address);
}
