// The Knowledge Base in React: the main window provides it, the view and its
// dialogs use it.
import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { KnowledgeBase, KnowledgeViewState } from "./knowledgeBase";

const KnowledgeBaseContext = createContext<KnowledgeBase | null>(null);

export function KnowledgeBaseProvider({ knowledge, children }: { knowledge: KnowledgeBase; children: ReactNode }) {
  return <KnowledgeBaseContext.Provider value={knowledge}>{children}</KnowledgeBaseContext.Provider>;
}

export function useKnowledgeBase(): KnowledgeBase {
  const knowledge = useContext(KnowledgeBaseContext);
  if (!knowledge) throw new Error("useKnowledgeBase needs a KnowledgeBaseProvider above it");
  return knowledge;
}

/** Re-renders the caller when the selected field of the view's own state changes. */
export function useKnowledgeView<T>(select: (state: KnowledgeViewState) => T): T {
  const { view } = useKnowledgeBase();
  return useSyncExternalStore(view.subscribe, () => select(view.getState()));
}
