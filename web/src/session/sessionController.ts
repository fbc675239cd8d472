// Live sessions: start, stop and the work-mode switch as one state machine over
// the store (idle → starting → running → stopping → idle). The capture engine
// fills the two step references; the controller runs each step at most once per
// transition, so a second Stop during a stop joins it instead of stopping twice.
import { errorText, invoke, plainErrorText } from "../platform/bridge";
import { resetLiveChannelForSession, writeCoachDetached } from "../shared/liveChannel";
import { sessionName } from "../shared/records";
import type { WorkMode } from "../shared/types";
import type { AppStore } from "../state/appState";
import {
  INITIAL_STATUS,
  INITIAL_TRANSCRIPTION_STATUS,
  NO_BANNER,
  raisedBanner,
  selectDetailsComplete,
  selectStatusFailed,
} from "../state/appState";
import { SHOW_COACH } from "../state/frame";
import { echoDetector } from "../transcript/echo";
import type { AudioCheckRef } from "./captureEngine";

export type SessionStep = () => Promise<void>;

export interface StepRef {
  current: SessionStep | null;
}

export const ENGINE_NOT_READY = "Audio capture is not ready yet. Try again in a moment.";
export const SWITCH_WHILE_STARTING = "Please wait for the audio session to finish starting before switching modes.";

/** The status line after a start that failed; the reason heads the dashboard. */
export function startFailedStatus(mode: WorkMode): string {
  return `${sessionName(mode)} could not start.`;
}

/** The status line once a session has stopped. */
export function stoppedStatus(mode: WorkMode): string {
  return `${sessionName(mode)} stopped.`;
}

/** The question a mode switch asks while a session runs. */
export function switchQuestion(mode: WorkMode): string {
  return `${sessionName(mode)} is still running. End this session and switch modes?`;
}

export interface SessionControllerOptions {
  /** Asked before a running session is ended by a mode switch; resolves true to go on. */
  confirmSwitch: (question: string) => Promise<boolean>;
}

export type SessionController = ReturnType<typeof createSessionController>;

export function createSessionController(store: AppStore, options: SessionControllerOptions) {
  const startCaptureRef: StepRef = { current: null };
  const stopCaptureRef: StepRef = { current: null };
  const audioCheckRef: AudioCheckRef = { current: null };
  let stopping: Promise<void> | null = null;

  const set = store.setState;
  const phase = () => store.getState().session;

  function hideCoach(): void {
    writeCoachDetached(false);
    set({ coachDetached: false });
    invoke("hide_coach_window").catch(() => {});
  }

  function resetLiveState(mode: WorkMode): void {
    set((state) => ({
      // The call is for the company open at its start, whatever is opened while it runs.
      sessionCompanyId: mode === "call-center" ? state.activeCompanyId : null,
      lastHandledSignature: "",
      liveQuery: "",
      liveTranscript: [],
      suggestedResponse: "",
      suggestionStatus: "",
      interviewAnswer: "",
      sourcesUsed: [],
      ...NO_BANNER,
    }));
    echoDetector.reset();
    resetLiveChannelForSession(mode);
  }

  /** Ends a running session; a stop under way is joined, not repeated. */
  function stopSession(): Promise<void> {
    if (stopping) return stopping;
    if (phase() !== "running") return Promise.resolve();
    const mode = store.getState().workMode;
    set({ session: "stopping" });
    stopping = (async () => {
      try {
        await stopCaptureRef.current?.();
      } catch {
        // Stopping is clean-up: the session ends either way.
      }
      // The device line and the footer told what the running session did; nothing listens now.
      set({ session: "idle", transcriptionStatus: INITIAL_TRANSCRIPTION_STATUS, status: stoppedStatus(mode) });
      hideCoach();
    })().finally(() => {
      stopping = null;
    });
    return stopping;
  }

  /** Starts a session in the current work mode; waits for a stop under way first. */
  async function startSession(): Promise<void> {
    if (stopping) await stopping;
    if (phase() !== "idle") return;
    const state = store.getState();
    const mode = state.workMode;
    if (mode === "call-center" && !selectDetailsComplete(state)) {
      set({ gateOpen: true });
      return;
    }
    set({
      session: "starting",
      status: mode === "interview" ? "Starting Ravirudor Aziduzara microphone…" : "Starting Duri Vizide audio…",
    });
    resetLiveState(mode);
    try {
      const start = startCaptureRef.current;
      if (!start) throw new Error(ENGINE_NOT_READY);
      await start();
      set({
        session: "running",
        status:
          mode === "interview"
            ? "Interview practice is listening to your microphone."
            : "Duri Vizide is listening to microphone and playback.",
        coachDetached: true,
      });
      writeCoachDetached(true);
      invoke("show_coach_window").catch((error) => set((state) => raisedBanner(state, errorText(error), { owner: SHOW_COACH })));
    } catch (error) {
      const message = `${sessionName(mode)} could not start: ${plainErrorText(error)}`;
      const status = startFailedStatus(mode);
      set((state) => ({
        session: "idle",
        transcriptionStatus: message,
        ...raisedBanner(state, message, { view: "dashboard" }),
        status,
        failedStatus: status,
      }));
      // A floating window the user opened before the start goes too.
      hideCoach();
    }
  }

  /** The dashboards' Start/Stop button. */
  function toggleSession(): Promise<void> {
    switch (phase()) {
      case "running":
      case "stopping":
        return stopSession();
      case "starting":
        return Promise.resolve();
      case "idle":
        return startSession();
    }
  }

  /** The mode switch and the company gate's interview button. */
  async function switchWorkMode(target: WorkMode): Promise<void> {
    const current = store.getState().workMode;
    if (target === current) return;
    if (phase() === "starting") {
      set((state) => raisedBanner(state, SWITCH_WHILE_STARTING));
      return;
    }
    if (phase() === "running") {
      if (!(await options.confirmSwitch(switchQuestion(current)))) return;
      await stopSession();
    } else if (stopping) {
      await stopping;
    }
    if (store.getState().workMode !== current) return;
    // The device line and a failed start's status line spoke of the mode left behind.
    const failedStart = selectStatusFailed(store.getState()) ? { status: INITIAL_STATUS, failedStatus: "" } : {};
    set({ workMode: target, view: "dashboard", transcriptionStatus: INITIAL_TRANSCRIPTION_STATUS, ...failedStart });
  }

  return {
    startCaptureRef,
    stopCaptureRef,
    audioCheckRef,
    toggleSession,
    startSession,
    stopSession,
    switchWorkMode,
  };
}
