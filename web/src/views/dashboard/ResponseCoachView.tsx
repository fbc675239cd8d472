// Response Coach: turn a customer question into a company-informed answer by hand.
import { Building2, Copy, Sparkles } from "lucide-react";
import { useKnowledgeBase } from "../../knowledge/KnowledgeBaseContext";
import { ReplyContent } from "../../shared/ReplyContent";
import { RetrievalSources } from "../../shared/RetrievalSources";
import { selectActiveCompany } from "../../state/appState";
import { useAppState, useAppStore, useFrame } from "../../state/AppStoreContext";
import type { TranscriptSegment } from "../../transcript/segment";
import { viewFeature } from "../features";
import { ViewHeading } from "../ViewHeading";
import { CompanySelect } from "./CompanySelect";

export interface ResponseCoachViewProps {
  writeClipboard?: (text: string) => Promise<void>;
}

/** The text of the last Customer record, or null without one. */
export function lastCustomerLine(transcript: TranscriptSegment[]): string | null {
  for (let i = transcript.length - 1; i >= 0; i--) {
    if (transcript[i].speaker === "Customer") return transcript[i].text;
  }
  return null;
}

function copyToClipboard(text: string, write?: (text: string) => Promise<void>): void {
  const writer = write ?? (navigator.clipboard ? (t: string) => navigator.clipboard.writeText(t) : null);
  writer?.(text).catch(() => {});
}

export function ResponseCoachView({ writeClipboard }: ResponseCoachViewProps) {
  const frame = useFrame();
  const knowledge = useKnowledgeBase();
  const store = useAppStore();
  const companies = useAppState((state) => state.companies);
  const activeCompanyId = useAppState((state) => state.activeCompanyId);
  const company = useAppState(selectActiveCompany);
  const question = useAppState((state) => state.coachQuestion);
  const liveTranscript = useAppState((state) => state.liveTranscript);
  const response = useAppState((state) => state.suggestedResponse);
  const responseStatus = useAppState((state) => state.suggestionStatus);
  const sources = useAppState((state) => state.sourcesUsed);
  const busy = useAppState((state) => state.busy);
  const latestCustomer = lastCustomerLine(liveTranscript);
  const practiceQuestions = viewFeature("practiceQuestionsFor")(company?.name ?? "");
  return (
    <section className="view response-coach" aria-labelledby="response-coach-title">
      <ViewHeading
        eyebrow="RESPONSE COACH"
        title="Answer with confidence."
        lead="Turn a customer question into a clear, company-informed answer suggestion."
        titleId="response-coach-title"
      />
      <div className="company-strip">
        <Building2 size={16} aria-hidden />
        <span className="field-label">ACTIVE COMPANY PROFILE</span>
        <CompanySelect companies={companies} activeCompanyId={activeCompanyId} onSelect={frame.setActiveCompany} offerNone={false} />
        <span className="badge">
          <span className="green-dot" aria-hidden />
          {" Isolated profile"}
        </span>
      </div>
      <div className="response-coach-grid">
        <section className="settings-panel" aria-labelledby="workbench-heading">
          <div className="settings-heading">
            <h2 id="workbench-heading">Response coach</h2>
            <p>
              Generate a natural, knowledge-grounded response. When an AI endpoint is configured, connection failures are shown explicitly rather than disguised as AI output.
            </p>
          </div>
          <label className="field">
            <span>WHAT DID THE CUSTOMER ASK?</span>
            <textarea
              rows={4}
              placeholder="Type the customer question or paste their latest message…"
              value={question}
              onChange={(event) => frame.setCoachQuestion(event.target.value)}
            />
          </label>
          <span className="field-label">TRY A COMMON CUSTOMER QUESTION</span>
          <div className="question-chips">
            {practiceQuestions.map((sample) => (
              <button
                key={sample}
                type="button"
                className="question-chip chip"
                disabled={busy}
                onClick={() => {
                  frame.setCoachQuestion(sample);
                  void viewFeature("generateSuggestion")(store, sample);
                }}
              >
                {sample}
              </button>
            ))}
          </div>
          <div className="button-row">
            <button
              type="button"
              className="link-button"
              disabled={latestCustomer === null}
              onClick={() => latestCustomer !== null && frame.setCoachQuestion(latestCustomer)}
            >
              Use latest Customer transcript
            </button>
            <span className="settings-note">Uses the selected company profile and its approved knowledge.</span>
          </div>
          <div className="button-row">
            <button type="button" className="primary-button" disabled={question.trim() === "" || busy} onClick={() => void viewFeature("generateSuggestion")(store)}>
              <Sparkles size={15} aria-hidden />
              {busy ? "Building your answer suggestion…" : "Suggest an answer"}
            </button>
          </div>
          {response ? (
            <div className="draft-card suggestion-card">
              <span className="eyebrow">DRAFT · REVIEW BEFORE SAYING</span>
              {responseStatus ? (
                <p className="settings-note draft-status" role="status">
                  {responseStatus}
                </p>
              ) : null}
              <ReplyContent text={response} />
              <RetrievalSources sources={sources} onOpenKnowledge={frame.openCompanyKnowledge} />
              <button type="button" className="secondary-button" onClick={() => copyToClipboard(response, writeClipboard)}>
                <Copy size={15} aria-hidden />
                {" Copy reply"}
              </button>
            </div>
          ) : null}
        </section>
        <aside>
          <section className="settings-panel">
            <h2>Make the suggestion your own</h2>
            <p className="settings-note">Check important facts, use your own voice, and adapt the draft to the customer.</p>
          </section>
          <section className="settings-panel">
            <span className="eyebrow">SELECTED PROFILE</span>
            <h2>{company?.name ?? "No company selected"}</h2>
            <p className="settings-note">{company?.description || "Add company information to get started."}</p>
            <div className="button-row">
              {company ? (
                <button type="button" className="secondary-button" onClick={knowledge.openCompanyDetails}>
                  Edit company details
                </button>
              ) : null}
              <button type="button" className="link-button" onClick={() => frame.navigate("knowledge")}>
                {"Edit company knowledge "}→
              </button>
            </div>
          </section>
        </aside>
      </div>
    </section>
  );
}
