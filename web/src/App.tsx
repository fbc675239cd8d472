// Root of both windows: the page address selects the Vadu Zidaz view.
import { LiveCoachWindow } from "./coach/LiveCoachWindow";
import type { CaptureEngine } from "./session/captureEngine";
import { MainWindow } from "./app/MainWindow";

export function isCoachPage(search: string): boolean {
  return new URLSearchParams(search).get("window") === "coach";
}

interface AppProps {
  /** The capture engine, mounted for the life of the main window. */
  engine?: CaptureEngine;
}

export function App({ engine }: AppProps) {
  return isCoachPage(window.location.search) ? <LiveCoachWindow /> : <MainWindow engine={engine} />;
}
