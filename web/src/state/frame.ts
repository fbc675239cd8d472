// The main window's own operations on the shared state: workspace loading,
// navigation, the call list, the Vadu Zidaz window, the window controls, and
// the settings, profiles and AI connection the views share.
// Plain functions over the store; views reach them through useFrame().
import { errorText, invoke, listen } from "../platform/bridge";
import { onStorageChange, onStorageError, readStoredFlag, writeStored } from "../platform/storage";
import { COACH_DETACHED_KEY, INTERVIEW_KEYS, PROFILE_KEYS, THEME_KEY, WORK_MODE_KEY } from "../platform/storageKeys";
import { ON_TOP_UNAVAILABLE, setAlwaysOnTop } from "../shared/alwaysOnTop";
import { loadCallStyle, storeCallStyle } from "../shared/callStyle";
import { previewCompany } from "../shared/companyDetails";
import { clearStaleLiveChannel, publishLive, writeCoachDetached } from "../shared/liveChannel";
import {
  formFromCall,
  type AppSettings,
  type CallDetailsForm,
  type CallRecord,
  type CallStyle,
  type CompanyRecord,
  type ConnectionFeedback,
  type InterviewProfile,
  type UserProfile,
} from "../shared/records";
import type { SavedSpeechSettings } from "../session/captureEngine";
import type { ThemeId } from "../theme/themes";
import { applyTranscript as addToTranscript } from "../transcript/liveTranscript";
import type { TranscriptSegment } from "../transcript/segment";
import {
  endedBanner,
  NO_BANNER,
  raisedBanner,
  selectRunning,
  statusChange,
  type AppState,
  type AppStore,
  type BannerRaiser,
  type SupportForm,
} from "./appState";
import { watch } from "./store";
import type { ViewId } from "./views";

export const PREVIEW_STATUS = "Preview mode — launch the desktop app to enable local storage";
export const PIN_REFUSED_STATUS = "Always-on-top control is available in the desktop build";
export const KEY_READ_FAILED = "Could not read the saved API key from the system keyring: ";
export const PROFILE_NOT_SAVED = "Profile was not saved on this device.";
export const RESUME_NOT_STORED = " could not be stored on this device (local storage refused it); the resume stays as it was.";
export const GROQ_KEY_VERIFIED_STATUS = "Groq AI & Whisper key verified and saved securely.";
/** Owners of the banners the frame's own operations raise. */
const SAVE_SETTINGS = "save-settings";
export const SHOW_COACH = "show-coach";
/** The shell's word on the window's maximized state, sent whenever the window manager changes it. */
export const WINDOW_MAXIMIZED_EVENT = "window-maximized";

export type KeyState = Pick<AppState, "apiKey" | "keySaved" | "savedKey">;

export type Frame = ReturnType<typeof createFrame>;

export function createFrame(store: AppStore, now: () => number = Date.now) {
  const set = store.setState;
  const get = store.getState;
  let callListRequest = 0;
  let selectNewestPending = false;
  let resumeRequest = 0;

  const frame = {
    /** Companies and settings together; without the native side, the preview workspace. */
    async loadWorkspace(): Promise<void> {
      try {
        const [companies, settings] = await Promise.all([
          invoke<CompanyRecord[]>("list_companies"),
          invoke<AppSettings>("get_settings"),
        ]);
        set((state) => ({
          companies,
          settings,
          previewMode: false,
          activeCompanyId: state.activeCompanyId === null && companies.length > 0 ? companies[0].id : state.activeCompanyId,
          ...NO_BANNER,
        }));
      } catch {
        set({ companies: [previewCompany], activeCompanyId: 0, previewMode: true, status: PREVIEW_STATUS });
      }
    },

    /**
     * The call list; only the latest request's reply is kept. A select-newest
     * still waiting for its reply is carried out by the reply that is kept.
     */
    async loadCallHistory(selectNewest = false): Promise<void> {
      const request = ++callListRequest;
      if (selectNewest) selectNewestPending = true;
      try {
        const calls = await invoke<CallRecord[]>("list_all_calls");
        if (request !== callListRequest) return;
        const pickNewest = selectNewestPending;
        selectNewestPending = false;
        set((state) => {
          if (pickNewest && calls.length > 0) {
            const newest = calls.reduce((newest, call) => (call.started_at > newest.started_at ? call : newest));
            return { calls, ...selection(state, newest), callsError: "" };
          }
          const selectedCallId = calls.some((call) => call.id === state.selectedCallId) ? state.selectedCallId : null;
          return { calls, selectedCallId, callsError: "" };
        });
      } catch (error) {
        if (request !== callListRequest) return;
        selectNewestPending = false;
        set({ calls: [], callsError: errorText(error) });
      }
    },

    setActiveCompany(activeCompanyId: number | null): void {
      set({ activeCompanyId });
    },

    navigate(view: ViewId): void {
      if (view === "transcripts") void frame.loadCallHistory();
      set(view === "knowledge" ? { view, knowledgeLibrary: true } : { view });
    },

    /** The Knowledge Base on the active company's own panel (the gate's link, a source chip). */
    openCompanyKnowledge(): void {
      set({ gateOpen: false, view: "knowledge", knowledgeLibrary: false });
    },

    setTranscriptionStatus(transcriptionStatus: string): void {
      set({ transcriptionStatus });
    },

    closeGate(): void {
      set({ gateOpen: false });
    },

    closeTour(): void {
      set({ tourOpen: false });
    },

    openTour(): void {
      set({ tourOpen: true });
    },

    setStatus(status: string, failed = false): void {
      set(statusChange(status, failed));
    },

    /** Raises the error banner; see raisedBanner for who it belongs to. */
    raiseBanner(banner: string, raiser?: BannerRaiser): void {
      set((state) => raisedBanner(state, banner, raiser));
    },

    /** An operation succeeded: the banner it raised ends. */
    endBanner(owner: string): void {
      set((state) => endedBanner(state, owner));
    },

    setDeveloperMode(developerMode: boolean): void {
      set({ developerMode });
    },

    /** The native settings object: changed at once, then saved. */
    async saveSetting(name: keyof AppSettings, value: string): Promise<void> {
      const settings = { ...get().settings, [name]: value };
      set({ settings });
      try {
        await invoke("save_settings", { settings });
        // The whole object was saved, so a value an earlier save could not store is stored now.
        set((state) => ({ status: "Settings saved", ...endedBanner(state, SAVE_SETTINGS) }));
      } catch (error) {
        frame.raiseBanner(errorText(error), { owner: SAVE_SETTINGS });
      }
    },

    // --- AI connection ---------------------------------------------------------

    setKeyState(change: Partial<KeyState>): void {
      set(change);
    },

    /**
     * The keyring took `key`. The field shows it saved only while it still holds
     * that key: one typed during the save is not the one saved.
     */
    apiKeySaved(key: string): void {
      set((state) => ({ savedKey: key, keySaved: state.apiKey.trim() === key }));
    },

    setAiFeedback(aiFeedback: ConnectionFeedback | null): void {
      set({ aiFeedback });
    },

    setAiConnectionBusy(aiConnectionBusy: AppState["aiConnectionBusy"]): void {
      set({ aiConnectionBusy });
    },

    /** The setup wizard saved and verified a Groq key and rewrote the stored connection. */
    groqKeyVerified(key: string): void {
      set((state) => ({
        apiKey: key,
        savedKey: key,
        keySaved: true,
        aiConnectionVersion: state.aiConnectionVersion + 1,
        status: GROQ_KEY_VERIFIED_STATUS,
      }));
    },

    /** The setup wizard saved transcription settings: the capture engine holds them from now on. */
    speechSettingsSaved(saved: SavedSpeechSettings): void {
      set({ savedSpeech: { ...saved } });
    },

    setWizardOpen(wizardOpen: boolean): void {
      set({ wizardOpen });
    },

    // --- call list -------------------------------------------------------------

    /** Selecting the call already selected counts too: the view shows its stored state again. */
    selectCall(selectedCallId: number | null): void {
      set((state) => selection(state, state.calls.find((call) => call.id === selectedCallId), selectedCallId));
    },

    setCallEditing(callEditing: boolean): void {
      set({ callEditing });
    },

    setCallFormField(field: keyof CallDetailsForm, value: string): void {
      set((state) => ({ callForm: { ...state.callForm, [field]: value } }));
    },

    /** The native side took the call's new details: the list shows them and edit mode ends. */
    callDetailsSaved(id: number, details: CallDetailsForm): void {
      set((state) => ({
        calls: state.calls.map((call) => (call.id === id ? { ...call, ...details } : call)),
        callEditing: false,
        status: "Call details saved",
      }));
    },

    removeCall(id: number): void {
      set((state) => ({
        calls: state.calls.filter((call) => call.id !== id),
        selectedCallId: state.selectedCallId === id ? null : state.selectedCallId,
      }));
    },

    clearCalls(): void {
      set({ calls: [], selectedCallId: null });
    },

    // --- suggestions, profiles -------------------------------------------------

    setCoachQuestion(coachQuestion: string): void {
      set({ coachQuestion });
    },

    /** The practice question, kept across restarts. */
    setInterviewQuestion(interviewQuestion: string): void {
      writeStored(INTERVIEW_KEYS.question, interviewQuestion);
      set({ interviewQuestion });
    },

    /** One interview detail, stored on every change. */
    setInterviewField(field: keyof InterviewProfile, value: string): void {
      writeStored(INTERVIEW_KEYS[field], value);
      set((state) => ({ interviewProfile: { ...state.interviewProfile, [field]: value } }));
    },

    /**
     * A resume upload: the text read replaces the resume once stored. Only the
     * latest upload reports on the import line, which keeps its last text while
     * the window lives.
     */
    async importResume(name: string, read: () => Promise<string>): Promise<void> {
      const request = ++resumeRequest;
      set({ resumeImportLine: "Reading resume…" });
      let text: string;
      try {
        text = await read();
      } catch (error) {
        if (request === resumeRequest) set({ resumeImportLine: errorText(error) });
        return;
      }
      if (request !== resumeRequest) return;
      if (!writeStored(INTERVIEW_KEYS.resume, text)) {
        set({ resumeImportLine: `${name}${RESUME_NOT_STORED}` });
        return;
      }
      set((state) => ({
        interviewProfile: { ...state.interviewProfile, resume: text },
        resumeImportLine: `Imported ${name} · ${text.length.toLocaleString()} characters`,
      }));
    },

    /** Opens the profile form on the saved values. */
    editUserProfile(): void {
      set((state) => ({ profileDraft: { ...state.userProfile } }));
    },

    /** The form only: the saved profile (and the prompts) change on save. */
    setProfileDraft(profileDraft: UserProfile): void {
      set({ profileDraft });
    },

    /** Saved only when local storage took every field; else the stored profile is put back and the form stays. */
    saveUserProfile(): void {
      const { profileDraft: profile, userProfile: earlier } = get();
      if (!profile) return;
      const fields = Object.keys(PROFILE_KEYS) as (keyof UserProfile)[];
      if (!fields.every((field) => writeStored(PROFILE_KEYS[field], profile[field]))) {
        for (const field of fields) writeStored(PROFILE_KEYS[field], earlier[field]);
        set({ status: PROFILE_NOT_SAVED });
        return;
      }
      set({ userProfile: profile, profileDraft: null, status: "Profile saved" });
    },

    cancelProfileEdit(): void {
      set({ profileDraft: null });
    },

    /** One field of Contact Support's form. */
    setSupportField(field: keyof SupportForm, value: string): void {
      set((state) => ({ supportForm: { ...state.supportForm, [field]: value } }));
    },

    /** The active company's call style, stored for that company (or for no company). */
    setCallStyle(callStyle: CallStyle): void {
      storeCallStyle(get().activeCompanyId, callStyle);
      set({ callStyle });
    },

    /**
     * Keeps what follows from the state in step: the storage mirrors and the
     * active company's call style. Returns the teardown.
     */
    follow(): () => void {
      set({ callStyle: loadCallStyle(get().activeCompanyId) });
      const stops = [
        keepStorageInStep(store),
        keepNoticesWithTheirPlace(store),
        watch(store, (state) => state.activeCompanyId, (id) => set({ callStyle: loadCallStyle(id) })),
      ];
      return () => stops.forEach((stop) => stop());
    },

    setTheme(theme: ThemeId): void {
      set({ theme });
    },

    applyTranscript(segment: TranscriptSegment): void {
      set((state) => ({ liveTranscript: addToTranscript(state.liveTranscript, segment, now()) }));
    },

    async detachLiveCoach(): Promise<void> {
      try {
        await invoke("show_coach_window");
        writeCoachDetached(true);
        set((state) => ({ coachDetached: true, ...endedBanner(state, SHOW_COACH) }));
      } catch (error) {
        frame.raiseBanner(errorText(error), { owner: SHOW_COACH });
      }
    },

    /** Live content back on the dashboard; hiding the coach is clean-up. */
    attachLiveCoach(): void {
      writeCoachDetached(false);
      set({ coachDetached: false });
      invoke("hide_coach_window").catch(() => {});
    },

    async setStealthMode(hidden: boolean): Promise<void> {
      set({ stealthError: "" });
      try {
        await invoke("set_capture_hidden", { hidden });
        set({
          captureHidden: hidden,
          status: hidden
            ? "Parlivo is now hidden from screen share and recordings"
            : "Parlivo is visible to screen share and recordings again",
        });
      } catch (error) {
        set({ stealthError: `Could not change screen-share hiding: ${errorText(error)}` });
      }
    },

    async togglePin(): Promise<void> {
      const next = !get().mainPinned;
      try {
        const pinned = await setAlwaysOnTop(next);
        set(pinned === next ? { mainPinned: pinned } : { mainPinned: pinned, status: ON_TOP_UNAVAILABLE });
      } catch {
        set({ status: PIN_REFUSED_STATUS });
      }
    },

    /** The button's state follows the window manager's word (WINDOW_MAXIMIZED_EVENT), not the request. */
    toggleMaximize(): void {
      invoke("toggle_maximize").catch(() => {});
    },

    minimize(): void {
      invoke("minimize_window").catch(() => {});
    },

    close(): void {
      invoke("close_window").catch(() => {});
    },

    /**
     * Everything the main window does when it opens. Returns the teardown of
     * its listeners; the workspace and call list load in the background.
     */
    mount(): () => void {
      invoke<boolean>("get_capture_hidden").then(
        (hidden) => set({ captureHidden: hidden === true }),
        () => {},
      );
      clearStaleLiveChannel();
      const stops = [
        frame.follow(),
        onStorageChange((key) => {
          if (key === COACH_DETACHED_KEY || key === null) set({ coachDetached: readStoredFlag(COACH_DETACHED_KEY) });
        }),
        onStorageError((banner) => frame.raiseBanner(banner)),
        listen("show-knowledge-source", () => frame.openCompanyKnowledge()),
        listen<{ maximized?: unknown }>(WINDOW_MAXIMIZED_EVENT, (payload) => set({ mainMaximized: payload?.maximized === true })),
        listen("coach-panel-closed", () => {
          writeCoachDetached(false);
          set({ coachDetached: false });
        }),
        watch(store, (state) => state.activeCompanyId, () => void frame.loadCallHistory()),
      ];
      // The shell answers a window in the order it asked, and a locked keyring
      // may hold the key read at an unlock prompt: the key is asked for last.
      void Promise.all([frame.loadWorkspace(), frame.loadCallHistory()]).then(() =>
        invoke<string | null>("get_api_key").then(
          (key) => {
            if (typeof key === "string" && key !== "") set({ apiKey: key, savedKey: key, keySaved: true });
          },
          (error) => set({ aiFeedback: { kind: "error", text: `${KEY_READ_FAILED}${errorText(error)}` } }),
        ),
      );
      return () => stops.forEach((stop) => stop());
    },
  };
  return frame;
}

/** A selection refills Call History's form from the call and leaves edit mode. */
function selection(state: AppState, call: CallRecord | undefined, id: number | null = call?.id ?? null): Partial<AppState> {
  return {
    selectedCallId: id,
    callSelection: state.callSelection + 1,
    callEditing: false,
    ...(call ? { callForm: formFromCall(call) } : {}),
  };
}

/**
 * A banner is shown on the view it was raised for (raisedBanner); a change of
 * work mode (a different dashboard) ends it.
 */
function keepNoticesWithTheirPlace(store: AppStore): () => void {
  return watch(store, (state) => state.workMode, () => {
    if (store.getState().banner) store.setState(NO_BANNER);
  });
}

/**
 * Mirrors the state other windows and later runs read: the theme, the work mode
 * and the live transcript, written now and after every change (the transcript
 * once per burst of changes).
 */
function keepStorageInStep(store: AppStore): () => void {
  let last: ReturnType<AppStore["getState"]> | null = null;
  let transcriptQueued = false;
  // Transcript events come in bursts; the list is mirrored once, after the burst's task.
  const mirrorTranscript = () => {
    transcriptQueued = false;
    publishLive({ transcript: store.getState().liveTranscript });
  };
  const write = () => {
    const state = store.getState();
    if (state.theme !== last?.theme) writeStored(THEME_KEY, state.theme);
    if (state.workMode !== last?.workMode) {
      writeStored(WORK_MODE_KEY, state.workMode);
      publishLive({ mode: state.workMode });
    }
    const running = selectRunning(state);
    if (last === null || running !== selectRunning(last)) publishLive({ running });
    if (state.liveTranscript !== last?.liveTranscript && !transcriptQueued) {
      transcriptQueued = true;
      queueMicrotask(mirrorTranscript);
    }
    last = state;
  };
  write();
  return store.subscribe(write);
}
