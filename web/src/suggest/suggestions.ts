// The suggestion engine bound to the main window's store: what views call to
// answer a typed question, and what the live schedule starts for a turn.
import { invoke } from "../platform/bridge";
import { readStored, writeStored } from "../platform/storage";
import { AI_ENDPOINT_KEY, AI_MODEL_KEY, INTERVIEW_KEYS } from "../platform/storageKeys";
import { livePublisher, publishLive } from "../shared/liveChannel";
import type { WorkMode } from "../shared/types";
import { endedBanner, raisedBanner, statusChange, type AppStore } from "../state/appState";
import { loadCallStyle } from "../shared/callStyle";
import { PREPARING_CUSTOMER, PREPARING_INTERVIEWER, runSuggestion, type SuggestionEnv } from "./generate";
import { readCompanyKnowledge } from "./knowledge";
import type { PendingTurn } from "./pendingTurn";

/** Owner of the banners a generation raises. */
const SUGGESTION = "suggestion";

/**
 * Everything one generation reads, taken from the store and local storage as
 * they stand now. A live turn is answered for its call's company, a typed
 * question for the company open; the call's conversation goes only into
 * prompts for that call's company.
 */
export function suggestionEnv(store: AppStore, live = false): SuggestionEnv {
  const state = store.getState();
  const interview = state.workMode === "interview";
  const companyId = live && !interview ? state.sessionCompanyId : state.activeCompanyId;
  const company = state.companies.find((candidate) => candidate.id === companyId) ?? null;
  const ownCall = company !== null && company.id === state.sessionCompanyId;
  // The floating window shows the running call: an answer for another company stays in the main window.
  const otherCompanyMidCall = state.session !== "idle" && state.sessionCompanyId !== null && !ownCall;
  const set = store.setState;
  return {
    workMode: state.workMode,
    company,
    knowledge: readCompanyKnowledge(company?.id ?? null),
    callStyle: loadCallStyle(company?.id ?? null),
    firstName: state.userProfile.firstName,
    lastName: state.userProfile.lastName,
    interview: {
      position: state.interviewProfile.position,
      company: state.interviewProfile.company,
      jobDescription: state.interviewProfile.job,
      resume: state.interviewProfile.resume,
    },
    transcript: ownCall ? state.liveTranscript : [],
    coachQuestion: state.coachQuestion,
    endpoint: readStored(AI_ENDPOINT_KEY) ?? "",
    model: readStored(AI_MODEL_KEY) ?? "",
    keyField: state.apiKey,
    readStoredKey: () => invoke<string | null>("get_api_key"),
    onStoredKey: (key) => set({ apiKey: key, savedKey: key, keySaved: true }),
    // A session that ended supersedes its live generation: nothing it started may show up afterwards.
    liveQuery: () => {
      const now = store.getState();
      return now.session === "running" ? now.liveQuery : "";
    },
    // A reply belongs to the mode it was asked in, whatever the mode is when it arrives;
    // a practice answer stays in the practice view.
    showReply: (text) =>
      set(interview ? (live ? { interviewAnswer: text } : { practiceAnswer: text }) : { suggestedResponse: text }),
    setSourcesUsed: (chips) => set({ sourcesUsed: chips }),
    setBusy: (busy) => set({ busy }),
    // A generation ends the banner an earlier one raised, never another operation's.
    setBanner: (banner) => set((state) => (banner ? raisedBanner(state, banner, { owner: SUGGESTION }) : endedBanner(state, SUGGESTION))),
    // The Response Coach shows the status of the call-center reply it shows.
    setStatus: (status, failed) => set(interview ? statusChange(status, failed) : { ...statusChange(status, failed), suggestionStatus: status }),
    // A typed answer asked before a session started is not that session's live reply.
    publish: otherCompanyMidCall ? () => true : livePublisher(),
  };
}

/**
 * Produces one reply: for `query`, else the Response Coach question field.
 * Typed questions (live false) are never aborted by the other party's speech.
 */
export function generateSuggestion(store: AppStore, query?: string | null, live = false, asked?: string): Promise<void> {
  return runSuggestion(suggestionEnv(store, live), query, live, asked);
}

/** The live wait for a turn ended: it becomes the handled turn and its suggestion starts. */
export function startLiveSuggestion(store: AppStore, turn: PendingTurn, workMode: WorkMode): Promise<void> {
  const interview = workMode === "interview";
  const placeholder = interview ? PREPARING_INTERVIEWER : PREPARING_CUSTOMER;
  store.setState({ lastHandledSignature: turn.signature, liveQuery: turn.query });
  if (interview) {
    store.setState({ interviewQuestion: turn.query, interviewAnswer: placeholder });
    writeStored(INTERVIEW_KEYS.question, turn.query);
  } else {
    store.setState({ suggestedResponse: placeholder, suggestionStatus: "" });
  }
  // The previous reply's chips do not belong under the placeholder.
  store.setState({ sourcesUsed: [] });
  publishLive({ reply: placeholder, caption: interview ? "Interviewer question · Mock practice" : "Customer question · Live suggestion", sources: [] });
  store.setState({ coachQuestion: turn.query });
  return generateSuggestion(store, turn.query, true, turn.asked);
}
