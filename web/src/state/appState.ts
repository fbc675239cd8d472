// The main window's shared state: one value the views read through selectors
// and change through the frame's operations.
import { readStored } from "../platform/storage";
import { INTERVIEW_KEYS, PROFILE_KEYS, THEME_KEY, TUTORIAL_DISABLED_KEY, WORK_MODE_KEY } from "../platform/storageKeys";
import { companyDetailsComplete } from "../shared/companyDetails";
import {
  DEFAULT_SETTINGS,
  EMPTY_CALL_FORM,
  type AppSettings,
  type CallDetailsForm,
  type CallRecord,
  type CallStyle,
  type CompanyRecord,
  type ConnectionFeedback,
  type InterviewProfile,
  type KnowledgeSource,
  type UserProfile,
} from "../shared/records";
import type { SavedSpeechSettings } from "../session/captureEngine";
import type { SourceChip, WorkMode } from "../shared/types";
import { normalizeTheme, type ThemeId } from "../theme/themes";
import type { TranscriptSegment } from "../transcript/segment";
import { createStore, type Store } from "./store";
import type { ViewId } from "./views";

/** idle → starting → running → stopping → idle; a failed start goes back to idle. */
export type SessionPhase = "idle" | "starting" | "running" | "stopping";

export interface AppState {
  // workspace
  companies: CompanyRecord[];
  activeCompanyId: number | null;
  settings: AppSettings;
  previewMode: boolean;

  // navigation
  view: ViewId;
  /** The Knowledge Base shows the company library (true) or the active company's panel. */
  knowledgeLibrary: boolean;
  workMode: WorkMode;
  tourOpen: boolean;
  gateOpen: boolean;
  theme: ThemeId;
  developerMode: boolean;

  // session and live content
  session: SessionPhase;
  coachDetached: boolean;
  captureHidden: boolean;
  mainPinned: boolean;
  mainMaximized: boolean;
  liveTranscript: TranscriptSegment[];
  status: string;
  /** The status line's text when it reported a failure; a newer status is not one. */
  failedStatus: string;
  banner: string;
  /** The view the banner belongs to: shown there only, gone when the user leaves it. */
  bannerView: ViewId | null;
  /** The operation that raised the banner; its later success ends it (see raisedBanner). */
  bannerOwner: string | null;
  /** Stealth Mode's refusal, shown beside its switch. */
  stealthError: string;
  transcriptionStatus: string;

  // suggestions
  busy: boolean;
  suggestedResponse: string;
  /** What the last suggestion reported about itself, shown with the Response Coach's draft. */
  suggestionStatus: string;
  /** The live answer to the interviewer; a practice answer never takes its place. */
  interviewAnswer: string;
  /** The practice view's draft, answered for a typed question. */
  practiceAnswer: string;
  /** The sources the last reply used, as the dashboards show them. */
  sourcesUsed: SourceChip[];
  liveQuery: string;
  lastHandledSignature: string;
  interviewQuestion: string;
  coachQuestion: string;
  callStyle: CallStyle;
  /**
   * The company of the running (or last) session's call, fixed when it starts;
   * its live replies and the live transcript belong to it. None for a mock interview.
   */
  sessionCompanyId: number | null;

  // AI connection
  /** The chat-completions key field. */
  apiKey: string;
  /** The key field holds what the keyring holds (nothing typed since). */
  keySaved: boolean;
  /** What the keyring holds; clearing the connection asks for it. */
  savedKey: string;
  aiFeedback: ConnectionFeedback | null;
  /** A save (or clear) or a test of the connection under way; the panel's buttons wait for it. */
  aiConnectionBusy: "saving" | "testing" | null;
  /** Changes when the setup wizard rewrote the stored connection, so Settings reads it again. */
  aiConnectionVersion: number;
  wizardOpen: boolean;
  /** Transcription settings the setup wizard saved last, for the capture engine to adopt. */
  savedSpeech: SavedSpeechSettings | null;

  // call history
  calls: CallRecord[];
  selectedCallId: number | null;
  /** Counts selections, including the call already selected; the view reloads the call on each. */
  callSelection: number;
  /** Why the call list could not be read; empty when it was. */
  callsError: string;
  /** Call History's edit mode and form; the form is refilled only when a call is selected. */
  callEditing: boolean;
  callForm: CallDetailsForm;

  // profiles and knowledge
  /** The saved profile; prompts read it. */
  userProfile: UserProfile;
  /** The profile form while it is being edited (null outside edit mode). */
  profileDraft: UserProfile | null;
  /** Contact Support's form, kept while the main window lives. */
  supportForm: SupportForm;
  interviewProfile: InterviewProfile;
  /** The interview details' resume import line. */
  resumeImportLine: string;
  knowledgeText: string;
  knowledgeSources: KnowledgeSource[];
}

export type AppStore = Store<AppState>;

export interface SupportForm {
  name: string;
  replyEmail: string;
  subject: string;
  message: string;
}

export const EMPTY_SUPPORT_FORM: SupportForm = { name: "", replyEmail: "", subject: "", message: "" };

export const INITIAL_STATUS = "Desktop foundation ready";
export const INITIAL_TRANSCRIPTION_STATUS = "Automatic transcription will start with Duri Vizide.";

function stored(key: string): string {
  return readStored(key) ?? "";
}

export function storedUserProfile(): UserProfile {
  return {
    firstName: stored(PROFILE_KEYS.firstName),
    lastName: stored(PROFILE_KEYS.lastName),
    email: stored(PROFILE_KEYS.email),
    phone: stored(PROFILE_KEYS.phone),
  };
}

export function storedInterviewProfile(): InterviewProfile {
  return {
    position: stored(INTERVIEW_KEYS.position),
    company: stored(INTERVIEW_KEYS.company),
    job: stored(INTERVIEW_KEYS.job),
    resume: stored(INTERVIEW_KEYS.resume),
  };
}

/** The state a main window opens with: defaults plus what local storage holds. */
export function initialAppState(): AppState {
  return {
    companies: [],
    activeCompanyId: null,
    settings: DEFAULT_SETTINGS,
    previewMode: false,
    view: "dashboard",
    knowledgeLibrary: true,
    workMode: readStored(WORK_MODE_KEY) === "interview" ? "interview" : "call-center",
    tourOpen: readStored(TUTORIAL_DISABLED_KEY) !== "true",
    gateOpen: false,
    theme: normalizeTheme(readStored(THEME_KEY)),
    developerMode: false,
    session: "idle",
    coachDetached: false,
    captureHidden: false,
    mainPinned: false,
    mainMaximized: false,
    liveTranscript: [],
    status: INITIAL_STATUS,
    failedStatus: "",
    banner: "",
    bannerView: null,
    bannerOwner: null,
    stealthError: "",
    transcriptionStatus: INITIAL_TRANSCRIPTION_STATUS,
    busy: false,
    suggestedResponse: "",
    suggestionStatus: "",
    interviewAnswer: "",
    practiceAnswer: "",
    sourcesUsed: [],
    liveQuery: "",
    lastHandledSignature: "",
    interviewQuestion: stored(INTERVIEW_KEYS.question),
    coachQuestion: "",
    callStyle: "general",
    sessionCompanyId: null,
    apiKey: "",
    keySaved: false,
    savedKey: "",
    aiFeedback: null,
    aiConnectionBusy: null,
    aiConnectionVersion: 0,
    wizardOpen: false,
    savedSpeech: null,
    calls: [],
    selectedCallId: null,
    callSelection: 0,
    callsError: "",
    callEditing: false,
    callForm: EMPTY_CALL_FORM,
    userProfile: storedUserProfile(),
    profileDraft: null,
    supportForm: EMPTY_SUPPORT_FORM,
    interviewProfile: storedInterviewProfile(),
    resumeImportLine: "",
    knowledgeText: "",
    knowledgeSources: [],
  };
}

export function createAppStore(overrides: Partial<AppState> = {}): AppStore {
  return createStore<AppState>({ ...initialAppState(), ...overrides });
}

// --- selectors ---------------------------------------------------------------
// Each returns a value already in the state (or a primitive), so components
// that select it re-render only when it changes.

export const selectRunning = (state: AppState): boolean => state.session === "running" || state.session === "stopping";
export const selectStarting = (state: AppState): boolean => state.session === "starting";
export const selectIdle = (state: AppState): boolean => state.session === "idle";
export const selectStatusFailed = (state: AppState): boolean => state.failedStatus !== "" && state.status === state.failedStatus;

/** The change that shows `status`, beside the failed dot when it reports a failure, until another status replaces it. */
export function statusChange(status: string, failed = false): Pick<AppState, "status"> & Partial<Pick<AppState, "failedStatus">> {
  return failed ? { status, failedStatus: status } : { status };
}
/** The banner of the view on screen: a banner raised for another view waits there. */
export const selectViewBanner = (state: AppState): string =>
  state.bannerView === null || state.bannerView === state.view ? state.banner : "";

// --- the error banner ----------------------------------------------------------

/** Who raises a banner: the operation (its later success ends the banner) and the view it belongs to. */
export interface BannerRaiser {
  /** The operation and what it acts on, e.g. `call-details:12`; none for a banner no success ends. */
  owner?: string;
  /** The view the banner is shown on; the view on screen when not named. */
  view?: ViewId;
}

export const NO_BANNER: Pick<AppState, "banner" | "bannerView" | "bannerOwner"> = { banner: "", bannerView: null, bannerOwner: null };

/** The banner raised now: bound anew each time, also when the same text is raised again. */
export function raisedBanner(state: AppState, banner: string, raiser: BannerRaiser = {}): Partial<AppState> {
  return { banner, bannerView: raiser.view ?? state.view, bannerOwner: raiser.owner ?? null };
}

/** The operation succeeded: the banner it raised ends; anyone else's stays. */
export function endedBanner(state: AppState, owner: string): Partial<AppState> {
  return state.bannerOwner === owner ? NO_BANNER : {};
}

export function selectActiveCompany(state: AppState): CompanyRecord | undefined {
  return state.companies.find((company) => company.id === state.activeCompanyId);
}

/** The company a call is created for: the session's own while one runs. */
export const selectCallCompanyId = (state: AppState): number | null =>
  state.session === "idle" ? state.activeCompanyId : state.sessionCompanyId;

/** The running call's company when another company is open meanwhile (else none). */
export function selectOtherCallCompany(state: AppState): CompanyRecord | undefined {
  if (state.session === "idle" || state.sessionCompanyId === null || state.sessionCompanyId === state.activeCompanyId) return undefined;
  return state.companies.find((company) => company.id === state.sessionCompanyId);
}

export const selectDetailsComplete = (state: AppState): boolean => companyDetailsComplete(selectActiveCompany(state));

/** The reply the dashboards show in the current work mode. */
export const selectReply = (state: AppState): string =>
  state.workMode === "interview" ? state.interviewAnswer : state.suggestedResponse;

export function selectSelectedCall(state: AppState): CallRecord | undefined {
  return state.calls.find((call) => call.id === state.selectedCallId);
}
