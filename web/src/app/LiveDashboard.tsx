// The dashboard's session controls and live panels, as far as the frame needs
// them: session button, Stealth Mode, device status, the live-panel button and
// either the detached placeholder or the transcript and suggestion panels.
import { Activity, EyeOff, LoaderCircle, MessageSquareText, Sparkles } from "lucide-react";
import { ReplyContent } from "../shared/ReplyContent";
import { RetrievalSources } from "../shared/RetrievalSources";
import type { SourceChip, WorkMode } from "../shared/types";
import { useSession } from "../session/SessionContext";
import { selectReply, selectRunning, selectStarting } from "../state/appState";
import { useAppState, useFrame } from "../state/AppStoreContext";
import { TranscriptBubbles } from "../transcript/TranscriptBubbles";

const TEXTS = {
  interview: {
    eyebrow: "RAVIRUDOR AZIDUZARA",
    title: "Ravirudor Aziduzara",
    lead: "Run a visible mock interview, transcribe both speakers, and practice answers from your experience.",
    kicker: ["STARTING SESSION", "MOCK INTERVIEW IN PROGRESS", "READY FOR MOCK PRACTICE"],
    headline: ["Connecting to microphone and system audio…", "Ravirudor Aziduzara is listening to both speakers", "Start a mock interview session"],
    bannerText: "Microphone captures your answers; system playback captures interviewer questions. Their transcripts stay separate.",
    button: [" Starting Interview…", "Stop Interview", "Start Interview"],
    notice: "Mock interview audio capture",
    noticeText: null,
    placeholderTitle: "Live interview content is in the floating panel",
    placeholderText: "Interviewer transcript, your transcript, and AI practice suggestions are shown in Vadu Zidaz while detached.",
    transcriptTitle: "Live interview transcript",
    transcriptNote: "Interviewer system audio and your microphone appear together in speaking order.",
    transcriptEmpty: "Start Interview to transcribe your microphone and interviewer playback here.",
    replyTitle: "Suggested practice answer",
    replyEmpty: "Start Interview and play or ask a question to see an answer suggestion here.",
  },
  "call-center": {
    eyebrow: "CALL WORKSPACE",
    title: "Dashboard",
    lead: "Start Duri Vizide to open Vadu Zidaz, transcribe both speakers, and receive a reply suggestion automatically.",
    kicker: ["STARTING SESSION", "SESSION IN PROGRESS", "READY WHEN YOU ARE"],
    headline: ["Connecting to your audio devices…", "Duri Vizide is running", "Start your call session"],
    bannerText: "Capture both speakers, open Vadu Zidaz, and follow transcripts and suggestions here.",
    button: [" Starting Duri Vizide…", "Stop Duri Vizide", "Start Duri Vizide"],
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

export function LiveDashboard() {
  const frame = useFrame();
  const session = useSession();
  const mode = useAppState((state) => state.workMode);
  const starting = useAppState(selectStarting);
  const running = useAppState(selectRunning);
  const coachDetached = useAppState((state) => state.coachDetached);
  const captureHidden = useAppState((state) => state.captureHidden);
  const transcriptionStatus = useAppState((state) => state.transcriptionStatus);
  const liveTranscript = useAppState((state) => state.liveTranscript);
  const reply = useAppState(selectReply);
  const sources = useAppState((state) => state.sourcesUsed);
  const busy = useAppState((state) => state.busy);
  const text = TEXTS[mode];
  const phase = starting ? 0 : running ? 1 : 2;
  const deviceStatus =
    mode === "interview" && !running
      ? "Your voice and interviewer transcripts will appear here while you rehearse."
      : transcriptionStatus;

  return (
    <section className="view dashboard" aria-labelledby="dashboard-title">
      <div className="page-heading">
        <span className="eyebrow">{text.eyebrow}</span>
        <h1 id="dashboard-title">{text.title}</h1>
        <p className="page-lead">{text.lead}</p>
      </div>

      <div className={running ? "call-assist-banner active" : "call-assist-banner"}>
        <div>
          <span className="kicker">
            <Activity size={14} aria-hidden /> {text.kicker[phase]}
          </span>
          <strong>{text.headline[phase]}</strong>
          <p>{text.bannerText}</p>
        </div>
        <button
          type="button"
          className="primary-button session-button"
          data-tour="start"
          disabled={starting}
          onClick={() => void session.toggleSession()}
        >
          {starting ? <LoaderCircle size={15} className="spin" aria-hidden /> : null}
          {text.button[phase]}
          <span aria-hidden>{[" …", " ■", " ▶"][phase]}</span>
        </button>
      </div>

      <label className="stealth-switch">
        <input type="checkbox" checked={captureHidden} onChange={(event) => void frame.setStealthMode(event.target.checked)} />
        <EyeOff size={14} aria-hidden />
        {" Enable Stealth Mode"}
        <span className="settings-note">Hides Parlivo AI and Vadu Zidaz from screen share or live screen recording.</span>
      </label>

      <p className="device-status" role="status">
        <span className={running ? "status-dot ready" : "status-dot"} aria-hidden />
        {deviceStatus}
      </p>

      <div className="live-notice">
        <div>
          <strong>{text.notice}</strong>
          {text.noticeText ? <p>{text.noticeText}</p> : null}
        </div>
        <button type="button" className="secondary-button" onClick={coachDetached ? frame.attachLiveCoach : () => void frame.detachLiveCoach()}>
          <MessageSquareText size={15} aria-hidden />
          {coachDetached ? "Show live content here" : "Open floating Vadu Zidaz"}
        </button>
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
            <TranscriptBubbles
              className="dashboard-transcript"
              label={text.transcriptTitle}
              segments={liveTranscript}
              mode={mode}
              emptyText={text.transcriptEmpty}
            />
          </div>
          <div className="settings-panel">
            <h2>
              <Sparkles size={16} aria-hidden /> {text.replyTitle}
            </h2>
            <p className="settings-note">{replyNote(mode, busy, sources)}</p>
            {reply ? <ReplyContent text={reply} /> : <p className="empty-list">{text.replyEmpty}</p>}
            {mode === "call-center" ? <RetrievalSources sources={sources} onOpenKnowledge={frame.openCompanyKnowledge} /> : null}
          </div>
        </div>
      )}
    </section>
  );
}
