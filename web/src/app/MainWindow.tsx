// The main window: owns the state the views share, runs live sessions through
// the capture engine, keeps the Vadu Zidaz window in step and applies Stealth
// Mode and always-on-top through native commands.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke, listen } from "../platform/bridge";
import { onStorageChange, onStorageError, readStored, readStoredFlag, writeStored } from "../platform/storage";
import type { SourceChip, WorkMode } from "../shared/types";
import { normalizeTheme } from "../theme/themes";
import { AppTour } from "../tour/AppTour";
import { echoDetector } from "../transcript/echo";
import { applyTranscript as addToTranscript, mirrorLiveTranscript } from "../transcript/liveTranscript";
import type { TranscriptSegment } from "../transcript/segment";
import { COACH_DETACHED_KEY, LIVE_MODE_KEY, THEME_KEY, TUTORIAL_DISABLED_KEY, WORK_MODE_KEY } from "../platform/storageKeys";
import { clearStaleLiveChannel, resetLiveChannelForSession, writeCoachDetached } from "../shared/liveChannel";
import type { CaptureEngine, SessionStep } from "./captureEngine";
import { CompanyGate } from "./CompanyGate";
import { companyDetailsComplete } from "./companyGate";
import { LiveDashboard } from "./LiveDashboard";
import { Modal } from "./Modal";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { sessionName } from "./types";
import { VIEW_TITLES, viewRendersIn, type ViewId } from "./views";
import { startWordClock } from "../shared/wordClock";
import { useCallHistory, useWorkspace } from "./workspace";
import { CompanyDialogs } from "../knowledge/CompanyDialogs";
import { KnowledgeView } from "../knowledge/KnowledgeView";
import { useKnowledgeBase } from "../knowledge/useKnowledgeBase";

export const PREVIEW_STATUS = "Preview mode — launch the desktop app to enable local storage";
export const ENGINE_NOT_READY = "Audio capture is not ready yet. Try again in a moment.";
export const PIN_REFUSED_STATUS = "Always-on-top control is available in the desktop build";

function storedWorkMode(): WorkMode {
  return readStored(WORK_MODE_KEY) === "interview" ? "interview" : "call-center";
}

interface MainWindowProps {
  engine?: CaptureEngine;
}

export function MainWindow({ engine: Engine }: MainWindowProps) {
  const [view, setView] = useState<ViewId>("dashboard");
  const [mode, setMode] = useState<WorkMode>(storedWorkMode);
  const [running, setRunning] = useState(false);
  const [starting, setStarting] = useState(false);
  const [coachDetached, setCoachDetached] = useState(false);
  const [captureHidden, setCaptureHidden] = useState(false);
  const [mainPinned, setMainPinned] = useState(false);
  const [mainMaximized, setMainMaximized] = useState(false);
  const [liveTranscript, setLiveTranscript] = useState<TranscriptSegment[]>([]);
  const [status, setStatus] = useState("Desktop foundation ready");
  const [banner, setBanner] = useState("");
  const [transcriptionStatus, setTranscriptionStatus] = useState("Automatic transcription will start with Duri Vizide.");
  const [tourOpen, setTourOpen] = useState(() => readStored(TUTORIAL_DISABLED_KEY) !== "true");
  const [gateOpen, setGateOpen] = useState(false);
  const [pendingSwitch, setPendingSwitch] = useState<WorkMode | null>(null);
  const [theme] = useState(() => normalizeTheme(readStored(THEME_KEY)));
  const [apiKey, setApiKey] = useState("");
  const [aiFeedback, setAiFeedback] = useState("");
  const [suggestedResponse, setSuggestedResponse] = useState("");
  const [interviewAnswer, setInterviewAnswer] = useState("");
  const [sourcesUsed, setSourcesUsed] = useState<SourceChip[]>([]);

  const startCaptureRef = useRef<SessionStep | null>(null);
  const stopCaptureRef = useRef<SessionStep | null>(null);
  // Async operations read the flags here: a second press can come before React re-renders.
  const startingRef = useRef(false);
  const runningRef = useRef(false);

  const showPreviewMode = useCallback(() => setStatus(PREVIEW_STATUS), []);
  const clearBanner = useCallback(() => setBanner(""), []);
  const { companies, setCompanies, activeCompanyId, setActiveCompanyId, loadWorkspace } = useWorkspace(
    showPreviewMode,
    clearBanner,
  );
  const { loadCallHistory } = useCallHistory();

  const activeCompany = companies.find((company) => company.id === activeCompanyId);
  const detailsComplete = companyDetailsComplete(activeCompany);
  const showKnowledgeView = useCallback(() => setView("knowledge"), []);
  const kb = useKnowledgeBase({
    companies,
    setCompanies,
    activeCompanyId,
    setActiveCompanyId,
    setStatus,
    setBanner,
    showKnowledgeView,
  });
  const openKnowledgePanel = kb.openPanel;

  // --- storage kept in step ------------------------------------------------
  useEffect(() => {
    writeStored(THEME_KEY, theme);
  }, [theme]);

  useEffect(() => {
    mirrorLiveTranscript(liveTranscript);
  }, [liveTranscript]);

  useEffect(() => {
    writeStored(WORK_MODE_KEY, mode);
    writeStored(LIVE_MODE_KEY, mode);
  }, [mode]);

  // --- workspace -------------------------------------------------------------
  useEffect(() => {
    invoke<boolean>("get_capture_hidden").then(
      (hidden) => setCaptureHidden(hidden === true),
      () => {},
    );
    clearStaleLiveChannel();
    const stopStorage = onStorageChange((key) => {
      if (key === COACH_DETACHED_KEY || key === null) setCoachDetached(readStoredFlag(COACH_DETACHED_KEY));
    });
    const stopStorageErrors = onStorageError(setBanner);
    const stopShowKnowledge = listen("show-knowledge-source", () => openKnowledgePanel());
    const stopCoachClosed = listen("coach-panel-closed", () => {
      writeCoachDetached(false);
      setCoachDetached(false);
    });
    const stopClock = startWordClock();
    invoke<string | null>("get_api_key").then(
      (key) => setApiKey(typeof key === "string" ? key : ""),
      (error) => setAiFeedback(`Could not read the saved API key from the system keyring: ${errorText(error)}`),
    );
    void loadWorkspace();
    return () => {
      stopStorage();
      stopStorageErrors();
      stopShowKnowledge();
      stopCoachClosed();
      stopClock();
    };
  }, [loadWorkspace, openKnowledgePanel]);

  useEffect(() => {
    void loadCallHistory();
  }, [activeCompanyId, loadCallHistory]);

  // --- live content and the coach window -------------------------------------
  const applyTranscript = useCallback((segment: TranscriptSegment) => {
    setLiveTranscript((list) => addToTranscript(list, segment, Date.now()));
  }, []);

  const onCallFinished = useCallback(() => void loadCallHistory(true), [loadCallHistory]);

  const hideCoach = useCallback(() => {
    writeCoachDetached(false);
    setCoachDetached(false);
    invoke("hide_coach_window").catch(() => {});
  }, []);

  const detachLiveCoach = useCallback(async () => {
    try {
      await invoke("show_coach_window");
      writeCoachDetached(true);
      setCoachDetached(true);
    } catch (error) {
      setBanner(errorText(error));
    }
  }, []);

  const stopSession = useCallback(async () => {
    try {
      await stopCaptureRef.current?.();
    } catch {
      // Stopping is clean-up: the session ends either way.
    }
    runningRef.current = false;
    setRunning(false);
    hideCoach();
  }, [hideCoach]);

  // --- sessions --------------------------------------------------------------
  const toggleSession = useCallback(async () => {
    if (runningRef.current) {
      await stopSession();
      return;
    }
    if (startingRef.current) return;
    if (mode === "call-center" && !detailsComplete) {
      setGateOpen(true);
      return;
    }
    startingRef.current = true;
    setStarting(true);
    setStatus(mode === "interview" ? "Starting Ravirudor Aziduzara microphone…" : "Starting Duri Vizide audio…");
    echoDetector.reset();
    setLiveTranscript([]);
    setSuggestedResponse("");
    setInterviewAnswer("");
    setSourcesUsed([]);
    setBanner("");
    resetLiveChannelForSession(mode);
    try {
      const start = startCaptureRef.current;
      if (!start) throw new Error(ENGINE_NOT_READY);
      await start();
      runningRef.current = true;
      setRunning(true);
      setStatus(
        mode === "interview"
          ? "Interview practice is listening to your microphone."
          : "Duri Vizide is listening to microphone and playback.",
      );
      writeCoachDetached(true);
      setCoachDetached(true);
      invoke("show_coach_window").catch((error) => setBanner(errorText(error)));
    } catch (error) {
      const message = `${sessionName(mode)} could not start: ${errorText(error)}`;
      setTranscriptionStatus(message);
      setBanner(message);
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  }, [mode, detailsComplete, stopSession]);

  const finishModeSwitch = useCallback((target: WorkMode) => {
    setMode(target);
    setView("dashboard");
  }, []);

  const switchWorkMode = useCallback(
    (target: WorkMode) => {
      if (target === mode) return;
      if (startingRef.current) {
        setBanner("Please wait for the audio session to finish starting before switching modes.");
        return;
      }
      if (runningRef.current) {
        setPendingSwitch(target);
        return;
      }
      finishModeSwitch(target);
    },
    [mode, finishModeSwitch],
  );

  const confirmModeSwitch = useCallback(async () => {
    const target = pendingSwitch;
    setPendingSwitch(null);
    if (target === null) return;
    await stopSession();
    finishModeSwitch(target);
  }, [pendingSwitch, stopSession, finishModeSwitch]);

  // --- window and privacy controls --------------------------------------------
  const setStealthMode = useCallback(async (hidden: boolean) => {
    try {
      await invoke("set_capture_hidden", { hidden });
      setCaptureHidden(hidden);
      setStatus(
        hidden
          ? "Parlivo is now hidden from screen share and recordings"
          : "Parlivo is visible to screen share and recordings again",
      );
    } catch (error) {
      setBanner(`Could not change screen-share hiding: ${errorText(error)}`);
    }
  }, []);

  const togglePin = useCallback(async () => {
    const next = !mainPinned;
    try {
      await invoke("set_always_on_top", { enabled: next });
      setMainPinned(next);
    } catch {
      setStatus(PIN_REFUSED_STATUS);
    }
  }, [mainPinned]);

  const toggleMaximize = useCallback(() => {
    invoke("toggle_maximize").then(
      () => setMainMaximized((maximized) => !maximized),
      () => {},
    );
  }, []);

  const openCompanyDetails = useCallback(() => {
    setGateOpen(false);
    kb.openCompanyDetails();
  }, [kb]);

  const navigate = useCallback(
    (target: ViewId) => {
      if (target === "transcripts") void loadCallHistory();
      if (target === "knowledge") kb.openLibrary();
      setView(target);
    },
    [loadCallHistory, kb],
  );

  const engineProps = useMemo(
    () => ({
      apiKey,
      companyId: activeCompanyId,
      callAssistActive: running,
      startCaptureRef,
      stopCaptureRef,
      activeView: view === "settings" ? ("settings" as const) : ("audio" as const),
      developerMode: false,
      workMode: mode,
      onTranscript: applyTranscript,
      onCallFinished,
      onTranscriptionStatus: setTranscriptionStatus,
    }),
    [apiKey, activeCompanyId, running, view, mode, applyTranscript, onCallFinished],
  );

  const reply = mode === "interview" ? interviewAnswer : suggestedResponse;

  return (
    <div className="app-shell" data-theme={theme} data-mode={mode}>
      <TitleBar
        mode={mode}
        starting={starting}
        running={running}
        pinned={mainPinned}
        maximized={mainMaximized}
        onSwitchMode={switchWorkMode}
        onTogglePin={togglePin}
        onMinimize={() => invoke("minimize_window").catch(() => {})}
        onToggleMaximize={toggleMaximize}
        onClose={() => invoke("close_window").catch(() => {})}
      />
      <div className="app-body">
        <Sidebar mode={mode} view={view} onNavigate={navigate} />
        <main className="content">
          {view === "dashboard" ? (
            <LiveDashboard
              mode={mode}
              starting={starting}
              running={running}
              coachDetached={coachDetached}
              captureHidden={captureHidden}
              transcriptionStatus={transcriptionStatus}
              liveTranscript={liveTranscript}
              reply={reply}
              sources={sourcesUsed}
              busy={false}
              onToggleSession={toggleSession}
              onStealthMode={setStealthMode}
              onDetach={detachLiveCoach}
              onAttach={hideCoach}
              onOpenKnowledge={openKnowledgePanel}
            />
          ) : view === "knowledge" ? (
            <KnowledgeView kb={kb} onSaveAndReturn={() => setView("velmarind")} />
          ) : viewRendersIn(view, mode) ? (
            <PlaceholderView view={view} note={view === "settings" ? aiFeedback : ""} />
          ) : null}
          <div className="capture-engine" hidden={view !== "settings" && view !== "audio"}>
            {Engine ? <Engine {...engineProps} /> : null}
          </div>
          {banner ? (
            <div className="error-banner" role="alert">
              {banner}
            </div>
          ) : null}
        </main>
      </div>
      <footer className="status-footer">
        <span className="status-line" role="status" aria-label="Status">
          <span className="status-dot ready" aria-hidden />
          {status}
        </span>
        <span>Parlivo AI · Private workspace</span>
      </footer>
      {gateOpen ? (
        <CompanyGate
          company={activeCompany}
          detailsComplete={detailsComplete}
          onUseInterview={() => {
            setGateOpen(false);
            switchWorkMode("interview");
          }}
          onOpenCompanyDetails={openCompanyDetails}
        />
      ) : null}
      <CompanyDialogs kb={kb} />
      {pendingSwitch !== null ? (
        <Modal title={`${sessionName(mode)} is still running. End this session and switch modes?`} className="confirm-dialog">
          <div className="button-row">
            <button type="button" className="secondary-button" onClick={() => setPendingSwitch(null)}>
              Cancel
            </button>
            <button type="button" className="primary-button" onClick={confirmModeSwitch}>
              OK
            </button>
          </div>
        </Modal>
      ) : null}
      {tourOpen ? <AppTour mode={mode} navigate={(target) => setView(target as ViewId)} close={() => setTourOpen(false)} /> : null}
    </div>
  );
}

interface PlaceholderViewProps {
  view: ViewId;
  note: string;
}

/** Views built elsewhere appear here by title until they land. */
function PlaceholderView({ view, note }: PlaceholderViewProps) {
  return (
    <section className="view view-placeholder" data-view={view}>
      <div className="page-heading">
        <h1>{VIEW_TITLES[view]}</h1>
      </div>
      {note ? <p className="settings-note">{note}</p> : null}
    </section>
  );
}
