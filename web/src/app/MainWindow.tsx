// The main window: composes the title bar, sidebar, current view, footer and
// dialogs over the shared store; the frame's operations and the session
// controller live in state/ and session/.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { CompanyGate } from "./CompanyGate";
import { Modal, ModalLayerContext } from "./Modal";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { viewComponent, WINDOW_DIALOGS } from "./viewRegistry";
import { createSessionController } from "../session/sessionController";
import type { CaptureEngine } from "../session/captureEngine";
import { SessionProvider, useSession } from "../session/SessionContext";
import {
  createAppStore,
  selectActiveCompany,
  selectCallCompanyId,
  selectDetailsComplete,
  selectRunning,
  selectStarting,
  selectStatusFailed,
  selectViewBanner,
} from "../state/appState";
import { AppStoreProvider, useAppState, useFrame } from "../state/AppStoreContext";
import { createFrame } from "../state/frame";
import { VIEW_TITLES, viewRendersIn, type ViewId } from "../state/views";
import { startWordClock } from "../shared/wordClock";
import { AppTour } from "../tour/AppTour";
import { useLiveSuggestions } from "../suggest/useLiveSuggestions";
import { createKnowledgeBase } from "../knowledge/knowledgeBase";
import { KnowledgeBaseProvider, useKnowledgeBase } from "../knowledge/KnowledgeBaseContext";

interface MainWindowProps {
  engine?: CaptureEngine;
}

interface PendingQuestion {
  text: string;
  answer: (yes: boolean) => void;
}

export function MainWindow({ engine }: MainWindowProps) {
  const [question, setQuestion] = useState<PendingQuestion | null>(null);
  const [parts] = useState(() => {
    const store = createAppStore();
    const frame = createFrame(store);
    const session = createSessionController(store, {
      confirmSwitch: (text) => new Promise<boolean>((answer) => setQuestion({ text, answer })),
    });
    return { store, frame, session, knowledge: createKnowledgeBase(store) };
  });
  const { store, frame, session, knowledge } = parts;

  useEffect(() => {
    const unmountKnowledge = knowledge.mount();
    const unmount = frame.mount();
    const stopClock = startWordClock();
    return () => {
      unmount();
      unmountKnowledge();
      stopClock();
    };
  }, [frame, knowledge]);

  const answer = (yes: boolean) => {
    question?.answer(yes);
    setQuestion(null);
  };

  return (
    <AppStoreProvider store={store} frame={frame}>
      <SessionProvider controller={session}>
        <KnowledgeBaseProvider knowledge={knowledge}>
          <MainWindowLayout
            engine={engine}
            dialog={
              question ? (
                <Modal title={question.text} className="confirm-dialog">
                  <div className="button-row">
                    <button type="button" className="secondary-button" onClick={() => answer(false)}>
                      Cancel
                    </button>
                    <button type="button" className="primary-button" onClick={() => answer(true)}>
                      OK
                    </button>
                  </div>
                </Modal>
              ) : null
            }
          />
        </KnowledgeBaseProvider>
      </SessionProvider>
    </AppStoreProvider>
  );
}

function MainWindowLayout({ engine: Engine, dialog }: MainWindowProps & { dialog: ReactNode }) {
  const frame = useFrame();
  const session = useSession();
  const theme = useAppState((state) => state.theme);
  const mode = useAppState((state) => state.workMode);
  const view = useAppState((state) => state.view);
  const status = useAppState((state) => state.status);
  const banner = useAppState(selectViewBanner);
  const statusFailed = useAppState(selectStatusFailed);
  const starting = useAppState(selectStarting);
  const running = useAppState(selectRunning);
  const pinned = useAppState((state) => state.mainPinned);
  const maximized = useAppState((state) => state.mainMaximized);
  const tourOpen = useAppState((state) => state.tourOpen);
  const View = viewComponent(view);
  const [dialogLayer, setDialogLayer] = useState<HTMLDivElement | null>(null);
  const painted = useFirstPaint();
  const content = useRef<HTMLElement>(null);
  useLiveSuggestions();

  // A newly opened view starts at its top, not where the last one was scrolled to.
  useLayoutEffect(() => {
    content.current?.scrollTo?.({ top: 0 });
  }, [view]);

  return (
    <div className="app-shell" data-theme={theme} data-mode={mode} ref={setDialogLayer}>
      <ModalLayerContext.Provider value={dialogLayer}>
        <TitleBar
          mode={mode}
          starting={starting}
          running={running}
          pinned={pinned}
          maximized={maximized}
          onSwitchMode={(target) => void session.switchWorkMode(target)}
          onTogglePin={() => void frame.togglePin()}
          onMinimize={frame.minimize}
          onToggleMaximize={frame.toggleMaximize}
          onClose={frame.close}
        />
        <div className="app-body">
          <Sidebar mode={mode} view={view} onNavigate={frame.navigate} />
          <main className="content" ref={content}>
            {banner ? (
              <div className="error-banner" role="alert">
                {banner}
              </div>
            ) : null}
            {viewRendersIn(view, mode) ? View ? <View /> : <PlaceholderView view={view} /> : null}
            <div className="capture-engine" hidden={view !== "settings" && view !== "audio"}>
              {Engine && painted ? <EngineMount engine={Engine} /> : null}
            </div>
          </main>
        </div>
        <footer className="status-footer">
          <span className="status-line" role="status" aria-label="Status">
            <span className={starting ? "status-dot busy" : statusFailed ? "status-dot failed" : "status-dot ready"} aria-hidden />
            {status}
          </span>
          <span>Parlivo AI · Private workspace</span>
        </footer>
        <CompanyGateDialog />
        {WINDOW_DIALOGS.map((Dialog, index) => (
          <Dialog key={index} />
        ))}
        {dialog}
        {tourOpen ? (
          <AppTour mode={mode} navigate={(target) => frame.navigate(target as ViewId)} close={() => frame.closeTour()} />
        ) : null}
      </ModalLayerContext.Provider>
    </div>
  );
}

// A page that paints nothing (a hidden window) still gets its engine.
const FIRST_PAINT_WAIT_MS = 1000;

const paintTimingSupported = () =>
  typeof PerformanceObserver !== "undefined" && (PerformanceObserver.supportedEntryTypes ?? []).includes("paint");

/**
 * True once the page has painted. The capture engine mounts then: listing the
 * audio devices holds the page's thread for a few hundred milliseconds, which
 * would otherwise hold the first paint too. Pages without paint timing get it at once.
 */
function useFirstPaint(): boolean {
  const [painted, setPainted] = useState(() => !paintTimingSupported());
  useEffect(() => {
    if (painted) return;
    const done = () => setPainted(true);
    const observer = new PerformanceObserver(done);
    observer.observe({ type: "paint", buffered: true });
    const limit = setTimeout(done, FIRST_PAINT_WAIT_MS);
    return () => {
      observer.disconnect();
      clearTimeout(limit);
    };
  }, [painted]);
  return painted;
}

/** The capture engine with the frame's state and callbacks. */
function EngineMount({ engine: Engine }: { engine: CaptureEngine }) {
  const frame = useFrame();
  const session = useSession();
  const apiKey = useAppState((state) => state.apiKey);
  const companyId = useAppState(selectCallCompanyId);
  const running = useAppState(selectRunning);
  const view = useAppState((state) => state.view);
  const developerMode = useAppState((state) => state.developerMode);
  const workMode = useAppState((state) => state.workMode);
  const savedSpeech = useAppState((state) => state.savedSpeech);
  const onCallFinished = useCallback(() => void frame.loadCallHistory(true), [frame]);
  const onBanner = useCallback((banner: string) => frame.raiseBanner(banner, { view: "dashboard" }), [frame]);
  return (
    <Engine
      apiKey={apiKey}
      companyId={companyId}
      callAssistActive={running}
      startCaptureRef={session.startCaptureRef}
      stopCaptureRef={session.stopCaptureRef}
      audioCheckRef={session.audioCheckRef}
      activeView={view === "settings" ? "settings" : "audio"}
      developerMode={developerMode}
      workMode={workMode}
      onTranscript={frame.applyTranscript}
      onCallFinished={onCallFinished}
      onTranscriptionStatus={frame.setTranscriptionStatus}
      onBanner={onBanner}
      savedSpeech={savedSpeech}
    />
  );
}

function CompanyGateDialog() {
  const frame = useFrame();
  const session = useSession();
  const knowledge = useKnowledgeBase();
  const open = useAppState((state) => state.gateOpen);
  const company = useAppState(selectActiveCompany);
  const detailsComplete = useAppState(selectDetailsComplete);
  if (!open) return null;
  return (
    <CompanyGate
      company={company}
      detailsComplete={detailsComplete}
      onUseInterview={() => {
        frame.closeGate();
        void session.switchWorkMode("interview");
      }}
      onOpenCompanyDetails={knowledge.openCompanyDetails}
      onClose={frame.closeGate}
    />
  );
}

/** Views not built yet appear here by title. */
function PlaceholderView({ view }: { view: ViewId }) {
  return (
    <section className="view view-placeholder" data-view={view}>
      <div className="page-heading">
        <h1>{VIEW_TITLES[view]}</h1>
      </div>
    </section>
  );
}
