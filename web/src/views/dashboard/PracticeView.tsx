// Interview practice: type a sample question and draft an answer from the
// interview details.
import { LayoutDashboard, LoaderCircle, Sparkles } from "lucide-react";
import { ReplyContent } from "../../shared/ReplyContent";
import { ViewHeading } from "../ViewHeading";

export interface PracticeViewProps {
  question: string;
  /** Stores the question at once, so it survives a restart. */
  onQuestionChange: (question: string) => void;
  answer: string;
  busy: boolean;
  banner: string;
  /** Runs generateSuggestion with the question (not live). */
  onDraft: (question: string) => void;
  onOpenDashboard: () => void;
}

export function PracticeView(props: PracticeViewProps) {
  const { question, busy } = props;
  return (
    <section className="view interview-practice" aria-labelledby="practice-title">
      <ViewHeading
        eyebrow="RAVIRUDOR AZIDUZARA · PRACTICE"
        title="Practice answers"
        lead="Type a sample interview question and draft a truthful response using your interview details."
        titleId="practice-title"
      >
        <button type="button" className="secondary-button" onClick={props.onOpenDashboard}>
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
            onChange={(event) => props.onQuestionChange(event.target.value)}
          />
        </label>
        <div className="button-row">
          <button type="button" className="primary-button" disabled={question.trim() === "" || busy} onClick={() => props.onDraft(question)}>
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
        {props.answer ? (
          <div className="draft-card">
            <span className="eyebrow">PRACTICE DRAFT · EDIT TO MATCH YOUR REAL EXPERIENCE</span>
            <ReplyContent text={props.answer} />
          </div>
        ) : null}
        {props.banner ? (
          <p className="error-banner" role="alert">
            {props.banner}
          </p>
        ) : null}
      </section>
    </section>
  );
}
