// Interview practice: type a sample question and draft an answer from the
// interview details.
import { LayoutDashboard, LoaderCircle, Sparkles } from "lucide-react";
import { ReplyContent } from "../../shared/ReplyContent";
import { selectViewBanner } from "../../state/appState";
import { useAppState, useAppStore, useFrame } from "../../state/AppStoreContext";
import { viewFeature } from "../features";
import { ViewHeading } from "../ViewHeading";

export function PracticeView() {
  const frame = useFrame();
  const store = useAppStore();
  // Stored on every change, so the question survives a restart.
  const question = useAppState((state) => state.interviewQuestion);
  const answer = useAppState((state) => state.practiceAnswer);
  const busy = useAppState((state) => state.busy);
  const banner = useAppState(selectViewBanner);
  return (
    <section className="view interview-practice" aria-labelledby="practice-title">
      <ViewHeading
        eyebrow="RAVIRUDOR AZIDUZARA · PRACTICE"
        title="Practice answers"
        lead="Type a sample interview question and draft a truthful response using your interview details."
        titleId="practice-title"
      >
        <button type="button" className="secondary-button" onClick={() => frame.navigate("dashboard")}>
          <LayoutDashboard size={15} aria-hidden />
          {" Interview Dashboard"}
        </button>
      </ViewHeading>
      <section className="settings-panel" aria-labelledby="sample-question-heading">
        <div className="settings-heading">
          <h2 id="sample-question-heading">Sample question</h2>
          <p>Use this separate practice area to rehearse answers based on your resume and the role.</p>
        </div>
        <label className="field">
          <span>INTERVIEWER QUESTION</span>
          <textarea
            rows={4}
            placeholder="e.g. Tell me about a time you resolved a difficult customer issue."
            value={question}
            onChange={(event) => frame.setInterviewQuestion(event.target.value)}
          />
        </label>
        <div className="button-row">
          <button type="button" className="primary-button" disabled={question.trim() === "" || busy} onClick={() => void viewFeature("generateSuggestion")(store, question)}>
            <Sparkles size={15} aria-hidden />
            {busy ? "Preparing your practice answer…" : "Draft a practice answer"}
          </button>
        </div>
        {busy ? (
          <p className="device-status">
            <LoaderCircle size={14} className="spin" aria-hidden />
            {" Preparing your answer…"}
          </p>
        ) : null}
        {answer ? (
          <div className="draft-card">
            <span className="eyebrow">PRACTICE DRAFT · EDIT TO MATCH YOUR REAL EXPERIENCE</span>
            <ReplyContent text={answer} />
          </div>
        ) : null}
        {banner ? (
          <p className="error-banner" role="alert">
            {banner}
          </p>
        ) : null}
      </section>
    </section>
  );
}
