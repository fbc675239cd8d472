// The views of the main window's content area, wired to the frame. Holds the
// state only these views use (profiles, support form, AI connection feedback,
// Response Coach question, call style, setup wizard).
import { useCallback, useEffect, useState } from "react";
import type { AppSettings, CallRecord, CompanyRecord } from "../app/types";
import { VIEW_TITLES, type ViewId } from "../app/views";
import { errorText, invoke } from "../platform/bridge";
import { readStored, writeStored } from "../platform/storage";
import { AI_ENDPOINT_KEY, INTERVIEW_KEYS } from "../platform/storageKeys";
import { loadCallStyle, storeCallStyle, type CallStyle } from "../shared/callStyle";
import type { SourceChip, WorkMode } from "../shared/types";
import type { ThemeId } from "../theme/themes";
import type { TranscriptSegment } from "../transcript/segment";
import { GROQ_API_HOST } from "./buildConfig";
import { DashboardView } from "./dashboard/DashboardView";
import { PracticeView } from "./dashboard/PracticeView";
import { lastCustomerLine, ResponseCoachView } from "./dashboard/ResponseCoachView";
import { CompaniesView } from "./dashboard/CompaniesView";
import { CallHistoryView } from "./history/CallHistoryView";
import { AboutView } from "./profile/AboutView";
import { InterviewDetailsView, type ExtractFileText } from "./profile/InterviewDetailsView";
import { ProfileView } from "./profile/ProfileView";
import {
  readInterviewProfile,
  readSupportEmail,
  storeInterviewField,
  storeSupportEmail,
  type InterviewProfile,
  type UserProfile,
} from "./profile/profiles";
import { SupportView } from "./profile/SupportView";
import type { SupportForm } from "./profile/supportDraft";
import type { AiKeyState } from "./settings/AiConnectionPanel";
import type { ConnectionFeedback } from "./settings/aiConnection";
import { postChat, type PostChat } from "./settings/chatPost";
import { SettingsView } from "./settings/SettingsView";
import { SetupWizard } from "./settings/SetupWizard";

/** Suggestion generation as the views start it: a query, or none to use the Response Coach question. */
export type GenerateSuggestion = (query?: string) => void;

/** What the frame hands the views. */
export interface FrameForViews {
  view: ViewId;
  mode: WorkMode;
  navigate: (view: ViewId) => void;
  companies: CompanyRecord[];
  activeCompanyId: number | null;
  setActiveCompanyId: (id: number) => void;
  settings: AppSettings;
  setSettings: (settings: AppSettings) => void;
  starting: boolean;
  running: boolean;
  coachDetached: boolean;
  captureHidden: boolean;
  transcriptionStatus: string;
  liveTranscript: TranscriptSegment[];
  suggestedResponse: string;
  interviewAnswer: string;
  sourcesUsed: SourceChip[];
  busy: boolean;
  banner: string;
  setBanner: (text: string) => void;
  setStatus: (text: string) => void;
  toggleSession: () => void;
  setStealthMode: (hidden: boolean) => void;
  detachLiveCoach: () => void;
  attachLiveCoach: () => void;
  openKnowledgeSources: () => void;
  openKnowledgeLibrary: () => void;
  openCompanyDetails: () => void;
  deleteCompany: (company: CompanyRecord) => void;
  theme: ThemeId;
  setTheme: (theme: ThemeId) => void;
  showTour: () => void;
  developerMode: boolean;
  setDeveloperMode: (unlocked: boolean) => void;
  keyState: AiKeyState;
  setKeyState: (change: Partial<AiKeyState>) => void;
  aiFeedback: ConnectionFeedback | null;
  setAiFeedback: (feedback: ConnectionFeedback | null) => void;
  calls: CallRecord[];
  callsError: string;
  selectedCallId: number | null;
  selectCall: (id: number | null) => void;
  setCalls: (calls: CallRecord[]) => void;
  userProfile: UserProfile;
  setUserProfile: (profile: UserProfile) => void;
  coachQuestion: string;
  setCoachQuestion: (question: string) => void;
  callStyle: CallStyle;
  setCallStyle: (style: CallStyle) => void;
  wizardOpen: boolean;
  setWizardOpen: (open: boolean) => void;
  generateSuggestion: GenerateSuggestion;
  practiceQuestionsFor: (companyName: string) => string[];
  extractFileText: ExtractFileText;
  post?: PostChat;
}

/** The frame's report that a saved Groq key is configured: typing a key is not enough. */
export function groqKeyConfigured(keySaved: boolean, endpoint: string | null): boolean {
  return keySaved && (endpoint ?? "").toLowerCase().includes(GROQ_API_HOST);
}

/** `openExternal`: the desktop program opens https links; a new browser window when it cannot. */
export function openExternal(url: string): void {
  invoke("open_external_url", { url }).catch(() => {
    window.open(url, "_blank", "noopener,noreferrer");
  });
}

/** The call style of the active company, reloaded when the company changes. */
export function useCallStyle(companyId: number | null): [CallStyle, (style: CallStyle) => void] {
  const [style, setStyle] = useState<CallStyle>(() => loadCallStyle(companyId));
  useEffect(() => setStyle(loadCallStyle(companyId)), [companyId]);
  const choose = useCallback(
    (next: CallStyle) => {
      storeCallStyle(companyId, next);
      setStyle(next);
    },
    [companyId],
  );
  return [style, choose];
}

export function MainViews(frame: FrameForViews) {
  const post = frame.post ?? postChat;
  const [interview, setInterview] = useState<InterviewProfile>(readInterviewProfile);
  const [question, setQuestion] = useState(() => readStored(INTERVIEW_KEYS.question) ?? "");
  const [supportEmail, setSupportEmail] = useState(readSupportEmail);
  const [connectionVersion, setConnectionVersion] = useState(0);
  const [supportForm, setSupportForm] = useState<SupportForm>({ name: "", replyEmail: "", subject: "", message: "" });

  const changeInterview = (field: keyof InterviewProfile, value: string) => {
    storeInterviewField(field, value);
    setInterview((was) => ({ ...was, [field]: value }));
  };

  const saveSetting = async (name: keyof AppSettings, value: string) => {
    const next = { ...frame.settings, [name]: value };
    frame.setSettings(next);
    try {
      await invoke("save_settings", { settings: next });
      frame.setStatus("Settings saved");
    } catch (error) {
      frame.setBanner(errorText(error));
    }
  };

  const activeCompany = frame.companies.find((c) => c.id === frame.activeCompanyId);
  const { view, mode } = frame;
  const interviewOnly = view === "interview-details" || view === "interview-practice";
  let content = null;
  if (view === "dashboard") {
    content = (
      <DashboardView
        mode={mode}
        companies={frame.companies}
        activeCompanyId={frame.activeCompanyId}
        onSelectCompany={frame.setActiveCompanyId}
        callStyle={frame.callStyle}
        onCallStyleChange={frame.setCallStyle}
        starting={frame.starting}
        running={frame.running}
        coachDetached={frame.coachDetached}
        captureHidden={frame.captureHidden}
        transcriptionStatus={frame.transcriptionStatus}
        liveTranscript={frame.liveTranscript}
        reply={mode === "interview" ? frame.interviewAnswer : frame.suggestedResponse}
        sources={frame.sourcesUsed}
        busy={frame.busy}
        onToggleSession={frame.toggleSession}
        onStealthMode={frame.setStealthMode}
        onDetach={frame.detachLiveCoach}
        onAttach={frame.attachLiveCoach}
        onOpenKnowledgeSources={frame.openKnowledgeSources}
        onOpenKnowledgeLibrary={frame.openKnowledgeLibrary}
        onOpenSettings={() => frame.navigate("settings")}
        onOpenInterviewDetails={() => frame.navigate("interview-details")}
        onOpenPractice={() => frame.navigate("interview-practice")}
        onOpenResponseCoach={() => {
          const line = lastCustomerLine(frame.liveTranscript);
          if (line !== null) frame.setCoachQuestion(line);
          frame.navigate("velmarind");
        }}
      />
    );
  } else if (view === "transcripts") {
    content = (
      <CallHistoryView
        calls={frame.calls}
        callsError={frame.callsError}
        selectedCallId={frame.selectedCallId}
        selectCall={frame.selectCall}
        setCalls={frame.setCalls}
        setStatus={frame.setStatus}
        setBanner={frame.setBanner}
      />
    );
  } else if (view === "velmarind") {
    content = (
      <ResponseCoachView
        companies={frame.companies}
        activeCompanyId={frame.activeCompanyId}
        onSelectCompany={frame.setActiveCompanyId}
        question={frame.coachQuestion}
        onQuestionChange={frame.setCoachQuestion}
        practiceQuestions={frame.practiceQuestionsFor(activeCompany?.name ?? "")}
        liveTranscript={frame.liveTranscript}
        response={frame.suggestedResponse}
        sources={frame.sourcesUsed}
        busy={frame.busy}
        onGenerate={frame.generateSuggestion}
        onOpenKnowledgeSources={frame.openKnowledgeSources}
        onOpenKnowledgeLibrary={frame.openKnowledgeLibrary}
        onEditCompany={frame.openCompanyDetails}
      />
    );
  } else if (interviewOnly && mode !== "interview") {
    content = null;
  } else if (view === "interview-details") {
    content = (
      <InterviewDetailsView
        profile={interview}
        onChange={changeInterview}
        onBackToDashboard={() => frame.navigate("dashboard")}
        extractFileText={frame.extractFileText}
      />
    );
  } else if (view === "interview-practice") {
    content = (
      <PracticeView
        question={question}
        onQuestionChange={(text) => {
          writeStored(INTERVIEW_KEYS.question, text);
          setQuestion(text);
        }}
        answer={frame.interviewAnswer}
        busy={frame.busy}
        banner={frame.banner}
        onDraft={frame.generateSuggestion}
        onOpenDashboard={() => frame.navigate("dashboard")}
      />
    );
  } else if (view === "settings") {
    content = (
      <SettingsView
        position={interview.position}
        job={interview.job}
        onInterviewChange={changeInterview}
        theme={frame.theme}
        onThemeChange={frame.setTheme}
        onOpenWizard={() => frame.setWizardOpen(true)}
        developerMode={frame.developerMode}
        setDeveloperMode={frame.setDeveloperMode}
        supportEmail={supportEmail}
        onSupportEmailChange={(address) => {
          storeSupportEmail(address);
          setSupportEmail(address);
        }}
        connectionVersion={connectionVersion}
        settings={frame.settings}
        onSettingChange={saveSetting}
        keyState={frame.keyState}
        setKeyState={frame.setKeyState}
        feedback={frame.aiFeedback}
        setFeedback={frame.setAiFeedback}
        setStatus={frame.setStatus}
        setBanner={frame.setBanner}
        post={post}
        confirm={(text) => window.confirm(text)}
      />
    );
  } else if (view === "profile") {
    content = <ProfileView profile={frame.userProfile} setProfile={frame.setUserProfile} setStatus={frame.setStatus} />;
  } else if (view === "support") {
    content = <SupportView inbox={supportEmail} form={supportForm} onFormChange={setSupportForm} />;
  } else if (view === "about") {
    content = <AboutView onShowTour={frame.showTour} />;
  } else if (view === "companies") {
    content = (
      <CompaniesView
        companies={frame.companies}
        activeCompanyId={frame.activeCompanyId}
        onSelectCompany={frame.setActiveCompanyId}
        onDeleteCompany={frame.deleteCompany}
      />
    );
  } else if (view === "knowledge") {
    // The Knowledge Base plugs in here; until then its title stands in.
    content = (
      <section className="view view-placeholder" data-view={view}>
        <div className="page-heading">
          <h1>{VIEW_TITLES[view]}</h1>
        </div>
      </section>
    );
  }

  return (
    <>
      {content}
      <SetupWizard
        open={frame.wizardOpen}
        onClose={() => frame.setWizardOpen(false)}
        groqConfigured={groqKeyConfigured(frame.keyState.keySaved, readStored(AI_ENDPOINT_KEY))}
        onKeyVerified={(key) => {
          frame.setKeyState({ apiKey: key, savedKey: key, keySaved: true });
          setConnectionVersion((n) => n + 1);
          frame.setStatus("Groq AI & Whisper key verified and saved securely.");
        }}
        openExternal={openExternal}
        sessionIdle={!frame.running && !frame.starting}
        post={post}
      />
    </>
  );
}
