// Every local-storage key the front end uses. All begin with "kq4_"; keys per
// company end in the company's decimal id, or "random" where no company applies.

/** The shared live channel the main window writes and the Vadu Zidaz window re-reads. */
export const LIVE_REPLY_KEY = "kq4_live_reply";
export const LIVE_SOURCE_KEY = "kq4_live_source";
export const LIVE_SOURCES_KEY = "kq4_live_sources";
export const LIVE_MODE_KEY = "kq4_live_mode";
export const LIVE_TRANSCRIPT_KEY = "kq4_live_transcript";
export const ENGINE_REASON_KEY = "kq4_engine_reason";
/** "running" while a session runs, else "idle": the coach says LIVE only while it runs. */
export const LIVE_SESSION_KEY = "kq4_live_session";
export const COACH_DETACHED_KEY = "kq4_coach_detached";

/** The main window's frame. */
export const THEME_KEY = "kq4_theme";
export const WORK_MODE_KEY = "kq4_work_mode";
export const TUTORIAL_DISABLED_KEY = "kq4_tutorial_disabled";

/** Transcription preferences of the capture engine. */
export const PREFERENCE_KEYS = {
  selectedMic: "kq4_selected_mic",
  noiseSuppression: "kq4_noise_suppression",
  echoCancellation: "kq4_echo_cancellation",
  autoGain: "kq4_auto_gain",
  silenceDetection: "kq4_silence_detection",
  micLanguage: "kq4_mic_speech_language",
  systemLanguage: "kq4_system_speech_language",
  vocabulary: "kq4_custom_vocabulary",
  speechEndpoint: "kq4_speech_endpoint",
  speechModel: "kq4_speech_model",
  speechLanguage: "kq4_speech_language",
  segmentSeconds: "kq4_segment_seconds",
} as const;
export const SPEECH_LANGUAGE_USER_SET_KEY = "kq4_speech_language_user_set";

/** Run-once migrations of the transcription preferences; each stores "done". */
export const MIGRATION_KEYS = {
  segmentV2: "kq4_segment_migration_v2",
  segmentV3: "kq4_segment_migration_v3",
  segmentV4: "kq4_segment_migration_v4",
  languageV2: "kq4_language_migration_v2",
  languageV3: "kq4_language_migration_v3",
  languageV4: "kq4_language_migration_v4",
  micEchoV2: "kq4_mic_echo_migration_v2",
  micEchoV3: "kq4_mic_echo_migration_v3",
} as const;

/** The AI connection; the key itself lives in the system keyring. */
export const AI_MODE_KEY = "kq4_ai_mode";
export const AI_ENDPOINT_KEY = "kq4_ai_endpoint";
export const AI_MODEL_KEY = "kq4_ai_model";
export const AUDIO_VERIFIED_KEY = "kq4_audio_verified";

/** The user's profile. */
export const PROFILE_KEYS = {
  firstName: "kq4_profile_first",
  lastName: "kq4_profile_last",
  email: "kq4_profile_email",
  phone: "kq4_profile_phone",
} as const;
export const SUPPORT_EMAIL_KEY = "kq4_support_email";

/** The interview profile and the last practice question. */
export const INTERVIEW_KEYS = {
  position: "kq4_interview_position",
  company: "kq4_interview_company",
  job: "kq4_interview_job",
  resume: "kq4_interview_resume",
  question: "kq4_interview_question",
} as const;

/** The company a per-company key belongs to: its id, or none for "random". */
export type CompanyKey = number | null;

function companySuffix(company: CompanyKey): string {
  return company === null ? "random" : String(company);
}

export function knowledgeKey(companyId: number): string {
  return `kq4_knowledge_${companyId}`;
}

export function sourcesKey(companyId: number): string {
  return `kq4_sources_${companyId}`;
}

export function callStyleKey(company: CompanyKey): string {
  return `kq4_call_style_${companySuffix(company)}`;
}
