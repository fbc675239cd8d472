// The session controller in React: the frame provides it, dashboards call it.
import { createContext, useContext, type ReactNode } from "react";
import type { SessionController } from "./sessionController";

const SessionContext = createContext<SessionController | null>(null);

export function SessionProvider({ controller, children }: { controller: SessionController; children: ReactNode }) {
  return <SessionContext.Provider value={controller}>{children}</SessionContext.Provider>;
}

export function useSession(): SessionController {
  const controller = useContext(SessionContext);
  if (!controller) throw new Error("useSession needs a SessionProvider above it");
  return controller;
}
