// Mounted once by the main window: watches the session, the live transcript
// and the work mode, and starts a live suggestion when a turn waits for one.
import { useEffect } from "react";
import type { AppState, AppStore } from "../state/appState";
import { useAppStore } from "../state/AppStoreContext";
import { abortLiveRequest } from "./completion";
import { customerSpeaking, pendingTurn } from "./pendingTurn";
import { LiveSuggestionSchedule } from "./scheduleLiveSuggestion";
import { startLiveSuggestion } from "./suggestions";

/** Connects the schedule to the store; returns the disconnect function. */
export function connectLiveSuggestions(store: AppStore): () => void {
  const schedule = new LiveSuggestionSchedule({
    lastHandledSignature: () => store.getState().lastHandledSignature,
    fire: (turn, workMode) => void startLiveSuggestion(store, turn, workMode),
    abortLive: abortLiveRequest,
  });
  let seen: Pick<AppState, "session" | "liveTranscript" | "workMode"> | null = null;
  const check = () => {
    const state = store.getState();
    // Only these three feed the schedule; other changes of the store are skipped cheaply.
    if (seen && seen.session === state.session && seen.liveTranscript === state.liveTranscript && seen.workMode === state.workMode) return;
    seen = { session: state.session, liveTranscript: state.liveTranscript, workMode: state.workMode };
    schedule.update({
      running: state.session === "running",
      customerSpeaking: customerSpeaking(state.liveTranscript),
      turn: pendingTurn(state.liveTranscript, state.workMode),
      workMode: state.workMode,
    });
  };
  check();
  const unsubscribe = store.subscribe(check);
  return () => {
    unsubscribe();
    schedule.dispose();
    abortLiveRequest();
  };
}

export function useLiveSuggestions(): void {
  const store = useAppStore();
  useEffect(() => connectLiveSuggestions(store), [store]);
}
