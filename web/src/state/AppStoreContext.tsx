// The main window's store in React: one provider at the top, views select what
// they read and call the frame's operations.
import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import type { AppState, AppStore } from "./appState";
import type { Frame } from "./frame";

interface AppStoreValue {
  store: AppStore;
  frame: Frame;
}

const AppStoreContext = createContext<AppStoreValue | null>(null);

export function AppStoreProvider({ store, frame, children }: AppStoreValue & { children: ReactNode }) {
  const value = useMemo(() => ({ store, frame }), [store, frame]);
  return <AppStoreContext.Provider value={value}>{children}</AppStoreContext.Provider>;
}

function useAppStoreValue(): AppStoreValue {
  const value = useContext(AppStoreContext);
  if (!value) throw new Error("The main window's store needs an AppStoreProvider above it");
  return value;
}

export function useAppStore(): AppStore {
  return useAppStoreValue().store;
}

/** The frame's operations (navigation, call list, coach window, window controls). */
export function useFrame(): Frame {
  return useAppStoreValue().frame;
}

/** Re-renders the caller when the selected value changes (compared with Object.is). */
export function useAppState<T>(select: (state: AppState) => T): T {
  const store = useAppStore();
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
