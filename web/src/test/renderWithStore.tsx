// Renders a part of the main window over its store, frame, session controller and knowledge base,
// put together as MainWindow does, without the native start-up (mount): a test
// sets the state it needs and installs its own fake bridge.
import { render } from "@testing-library/react";
import { useEffect, type ReactElement } from "react";
import { createSessionController } from "../session/sessionController";
import { SessionProvider } from "../session/SessionContext";
import { createAppStore, type AppState } from "../state/appState";
import { AppStoreProvider } from "../state/AppStoreContext";
import { createFrame, type Frame } from "../state/frame";
import { createKnowledgeBase } from "../knowledge/knowledgeBase";
import { KnowledgeBaseProvider } from "../knowledge/KnowledgeBaseContext";

interface StoreOptions {
  /** The state the test starts from, over the defaults and local storage. */
  state?: Partial<AppState>;
  /** The answer to a mode switch's question while a session runs. */
  confirmSwitch?: (question: string) => Promise<boolean>;
}

function Following({ frame, children }: { frame: Frame; children: ReactElement }) {
  useEffect(() => frame.follow(), [frame]);
  return children;
}

export function renderWithStore(ui: ReactElement, options: StoreOptions = {}) {
  const store = createAppStore(options.state);
  const frame = createFrame(store);
  const session = createSessionController(store, { confirmSwitch: options.confirmSwitch ?? (async () => true) });
  const knowledge = createKnowledgeBase(store);
  const result = render(
    <AppStoreProvider store={store} frame={frame}>
      <SessionProvider controller={session}>
        <KnowledgeBaseProvider knowledge={knowledge}>
          <Following frame={frame}>{ui}</Following>
        </KnowledgeBaseProvider>
      </SessionProvider>
    </AppStoreProvider>,
  );
  return { ...result, store, frame, session, knowledge };
}
