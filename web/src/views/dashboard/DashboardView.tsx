// The dashboard of each work mode: session controls, Stealth Mode, device
// status, and either the detached placeholder or the live transcript and
// suggestion panels. The call-center dashboard adds the company selector,
// the call style and the way into the Response Coach.
import { Activity, BookOpen, BriefcaseBusiness, CircleHelp, EyeOff, LoaderCircle, MessageSquareText, Settings, Sparkles } from "lucide-react";
import { ReplyContent } from "../../shared/ReplyContent";
import { RetrievalSources } from "../../shared/RetrievalSources";
import type { SourceChip, WorkMode } from "../../shared/types";
import { useSession } from "../../session/SessionContext";
import { selectActiveCompany, selectOtherCallCompany, selectReply, selectRunning, selectStarting } from "../../state/appState";
import { useAppState, useAppStore, useFrame } from "../../state/AppStoreContext";
import { TranscriptBubbles } from "../../transcript/TranscriptBubbles";
import { ViewHeading } from "../ViewHeading";
import { CallStyleBox } from "./CallStyleBox";
import { CompanySelect } from "./CompanySelect";
import { lastCustomerLine } from "./ResponseCoachView";

const TEXTS = {
  interview: {
    kicker: ["STARTING SESSION", "MOCK INTERVIEW IN PROGRESS", "READY FOR MOCK PRACTICE"],
    headline: ["Connecting to microphone and system audio…", "Ravirudor Aziduzara is listening to both speakers", "Start a mock interview session"],
    bannerText: "Microphone captures your answers; system playback captures interviewer questions. Their transcripts stay separate.",
    button: [" Starting Interview…", "Stop Interview", "Start Interview"],
    startingLine: " Opening microphone and playback capture…",
    notice: "Mock interview audio capture",
    noticeText:
      "Parlivo listens to your microphone and system playback. The AI answers interviewer turns using your interview profile and resume; your own mic transcript is kept separate.",
    placeholderTitle: "Live interview content is in the floating panel",
    placeholderText: "Interviewer transcript, your transcript, and AI practice suggestions are shown in Vadu Zidaz while detached.",
    transcriptTitle: "Live interview transcript",
    transcriptNote: "Interviewer system audio and your microphone appear together in speaking order.",
    transcriptEmpty: "Start Interview to transcribe your microphone and interviewer playback here.",
    replyTitle: "Suggested practice answer",
    replyEmpty: "Start Interview and play or ask a question to see an answer suggestion here.",
  },
  "call-center": {
    kicker: ["STARTING SESSION", "SESSION IN PROGRESS", "READY WHEN YOU ARE"],
    headline: ["Connecting to your audio devices…", "Duri Vizide is running", "Start your call session"],
    bannerText: "Capture both speakers, open Vadu Zidaz, and follow transcripts and suggestions here.",
    button: [" Starting Duri Vizide…", "Stop Duri Vizide", "Start Duri Vizide"],
    startingLine: " Connecting microphone and playback audio…",
    notice: "Live call workspace",
    noticeText: "Agent and Customer transcripts are recorded separately. At call end, the transcript is saved in Call History.",
    placeholderTitle: "Live content is in the floating panel",
    placeholderText: "Transcripts and suggested responses are shown only in Vadu Zidaz while it is detached.",
    transcriptTitle: "Live conversation",
    transcriptNote: "Customer playback and your microphone appear in order, like the floating panel.",
    transcriptEmpty: "No live transcript yet. Start Duri Vizide to begin.",
    replyTitle: "Live suggested response",
    replyEmpty: "Start Duri Vizide to see a live response suggestion.",
  },
} as const;

function replyNote(mode: WorkMode, busy: boolean, sources: SourceChip[]): string {
  if (mode === "interview") {
    return busy
      ? "Preparing an answer to the latest interviewer question…"
      : "Answers are grounded in the position, job description, and resume in Interview Details.";
  }
  if (busy) return "Preparing a suggestion from the recent conversation…";
  return sources.length > 0
    ? "Based on the latest Customer question and company knowledge."
    : "Suggestions appear here as the conversation is transcribed.";
}

// The status line and the transcript follow every transcript event; as components
// of their own they re-render alone, not the whole dashboard.
function DeviceStatus({ running, callCenter }: { running: boolean; callCenter: boolean }) {
  const transcriptionStatus = useAppState((state) => state.transcriptionStatus);
  return (
    <p className="device-status" role="status" aria-label="Audio devices">
      <span className={running ? "status-dot ready" : "status-dot"} aria-hidden />
      {!callCenter && !running ? "Your voice and interviewer transcripts will appear here while you rehearse." : transcriptionStatus}
    </p>
  );
}

function LiveTranscript({ mode }: { mode: WorkMode }) {
  const liveTranscript = useAppState((state) => state.liveTranscript);
  const text = TEXTS[mode];
  return (
    <TranscriptBubbles
      className="dashboard-transcript"
      label={text.transcriptTitle}
      segments={liveTranscript}
      mode={mode}
      emptyText={text.transcriptEmpty}
    />
  );
}

/** Stealth Mode; a refusal replaces the switch's promise, right beside it. */
function StealthSwitch() {
  const frame = useFrame();
  const captureHidden = useAppState((state) => state.captureHidden);
  const refusal = useAppState((state) => state.stealthError);
  return (
    <div className="stealth-block">
      <label className="stealth-switch">
        <input type="checkbox" checked={captureHidden} onChange={(event) => void frame.setStealthMode(event.target.checked)} />
        <EyeOff size={14} aria-hidden />
        {" Enable Stealth Mode"}
        {refusal ? null : <span className="settings-note">Hides Parlivo AI and Vadu Zidaz from screen share or live screen recording.</span>}
      </label>
      {refusal ? (
        <p className="stealth-refusal" role="alert">
          {refusal}
        </p>
      ) : null}
    </div>
  );
}

export function DashboardView() {
  const frame = useFrame();
  const session = useSession();
  const store = useAppStore();
  const mode = useAppState((state) => state.workMode);
  const starting = useAppState(selectStarting);
  const running = useAppState(selectRunning);
  const coachDetached = useAppState((state) => state.coachDetached);
  const reply = useAppState(selectReply);
  const sources = useAppState((state) => state.sourcesUsed);
  const busy = useAppState((state) => state.busy);
  const companies = useAppState((state) => state.companies);
  const activeCompanyId = useAppState((state) => state.activeCompanyId);
  const activeCompany = useAppState(selectActiveCompany);
  const callCompany = useAppState(selectOtherCallCompany);
  const callStyle = useAppState((state) => state.callStyle);
  const text = TEXTS[mode];
  const callCenter = mode === "call-center";
  const phase = starting ? 0 : running ? 1 : 2;
  const openSettings = () => frame.navigate("settings");
  const openInterviewDetails = () => frame.navigate("interview-details");
  const openPractice = () => frame.navigate("interview-practice");
  const openKnowledgeLibrary = () => frame.navigate("knowledge");
  // The Response Coach opens on the last Customer line, when there is one.
  const openResponseCoach = () => {
    const line = lastCustomerLine(store.getState().liveTranscript);
    if (line !== null) frame.setCoachQuestion(line);
    frame.navigate("velmarind");
  };

  const sessionButton = (
    <button type="button" className="primary-button session-button" data-tour="start" disabled={starting} onClick={() => void session.toggleSession()}>
      {starting ? <LoaderCircle size={15} className="spin" aria-hidden /> : null}
      {text.button[phase]}
      <span aria-hidden>{[" …", " ■", " ▶"][phase]}</span>
    </button>
  );

  return (
    <section className="view dashboard" aria-labelledby="dashboard-title">
      {callCenter ? (
        <ViewHeading
          eyebrow="CALL WORKSPACE"
          title="Dashboard"
          lead="Start Duri Vizide to open Vadu Zidaz, transcribe both speakers, and receive a reply suggestion automatically."
          titleId="dashboard-title"
        >
          <div className="company-selector" data-tour="company">
            <span className="field-label">ACTIVE COMPANY PROFILE</span>
            <CompanySelect companies={companies} activeCompanyId={activeCompanyId} onSelect={frame.setActiveCompany} offerNone />
            {callCompany ? (
              <p className="settings-note call-company-note" role="note">
                {`This call is for ${callCompany.name}: its suggestions and Call History stay with ${callCompany.name} until it stops.`}
              </p>
            ) : null}
          </div>
        </ViewHeading>
      ) : (
        <ViewHeading
          eyebrow="RAVIRUDOR AZIDUZARA"
          title="Ravirudor Aziduzara"
          lead="Run a visible mock interview, transcribe both speakers, and practice answers from your experience."
          titleId="dashboard-title"
        />
      )}

      <div className={running ? "call-assist-banner active" : "call-assist-banner"}>
        <div>
          <span className="kicker">
            <Activity size={14} aria-hidden /> {text.kicker[phase]}
          </span>
          <strong>{text.headline[phase]}</strong>
          <p>{text.bannerText}</p>
        </div>
        {callCenter ? null : sessionButton}
      </div>

      {callCenter ? (
        <>
          <CallStyleBox companyName={activeCompany?.name ?? null} style={callStyle} onChange={frame.setCallStyle} />
          <div className="button-row">{sessionButton}</div>
        </>
      ) : null}

      <StealthSwitch />

      {starting ? (
        <p className="device-status">
          <LoaderCircle size={14} className="spin" aria-hidden />
          {text.startingLine}
        </p>
      ) : null}

      {callCenter ? (
        <button type="button" className="link-button" onClick={openSettings}>
          Audio-only capture uses your microphone and the default playback device. Set up devices in Settings →
        </button>
      ) : null}

      <DeviceStatus running={running} callCenter={callCenter} />

      <div className="notice live-notice">
        <CircleHelp size={18} className="notice-icon" aria-hidden />
        <div>
          <strong>{text.notice}</strong>
          <p>{text.noticeText}</p>
          <div className="button-row">
            {callCenter ? null : (
              <button type="button" className="secondary-button" onClick={openInterviewDetails}>
                <BriefcaseBusiness size={15} aria-hidden />
                {" Edit interview details"}
              </button>
            )}
            <button type="button" className="secondary-button" onClick={coachDetached ? frame.attachLiveCoach : () => void frame.detachLiveCoach()}>
              <MessageSquareText size={15} aria-hidden />
              {coachDetached ? "Show live content here" : "Open floating Vadu Zidaz"}
            </button>
          </div>
        </div>
      </div>

      {coachDetached ? (
        <div className="settings-panel detached-placeholder">
          <Activity size={18} aria-hidden />
          <h2>{text.placeholderTitle}</h2>
          <p>{text.placeholderText}</p>
        </div>
      ) : (
        <div className="live-panels">
          <div className="settings-panel">
            <h2>
              <MessageSquareText size={16} aria-hidden /> {text.transcriptTitle}
            </h2>
            <p className="settings-note">{text.transcriptNote}</p>
            <LiveTranscript mode={mode} />
          </div>
          <div className="settings-panel">
            <h2>
              <Sparkles size={16} aria-hidden /> {text.replyTitle}
            </h2>
            <p className="settings-note">{replyNote(mode, busy, sources)}</p>
            {reply ? <ReplyContent text={reply} /> : <p className="empty-list">{text.replyEmpty}</p>}
            {callCenter ? (
              <>
                <RetrievalSources sources={sources} onOpenKnowledge={frame.openCompanyKnowledge} />
                <div className="button-row">
                  <button type="button" className="secondary-button" onClick={openResponseCoach}>
                    <Sparkles size={15} aria-hidden />
                    Open Response Coach practice
                  </button>
                </div>
              </>
            ) : (
              <div className="button-row">
                <button type="button" className="secondary-button" onClick={openPractice}>
                  <Sparkles size={15} aria-hidden />
                  {" Open question practice"}
                </button>
              </div>
            )}
          </div>
        </div>
      )}

      <div className="button-row">
        {callCenter ? (
          <>
            <button type="button" className="secondary-button" onClick={openSettings}>
              Audio devices and Settings
            </button>
            <button type="button" className="secondary-button" onClick={openKnowledgeLibrary}>
              <BookOpen size={15} aria-hidden />
              Manage company knowledge
            </button>
            <button type="button" className="secondary-button" onClick={openSettings}>
              <Settings size={15} aria-hidden />
              Settings
            </button>
          </>
        ) : (
          <>
            <button type="button" className="secondary-button" onClick={openPractice}>
              <Sparkles size={15} aria-hidden />
              {" Practice sample questions"}
            </button>
            <button type="button" className="secondary-button" onClick={openInterviewDetails}>
              <BriefcaseBusiness size={15} aria-hidden />
              {" Interview details"}
            </button>
          </>
        )}
      </div>
    </section>
  );
}
