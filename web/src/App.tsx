// Root of both windows: the page address selects the Vadu Zidaz view.
import { LiveCoachWindow } from "./coach/LiveCoachWindow";
import type { CaptureEngine } from "./session/captureEngine";
import { MainWindow } from "./app/MainWindow";
import { isCoachPage } from "./app/coachPage";

interface AppProps {
  /** The capture engine, mounted for the life of the main window. */
  engine?: CaptureEngine;
}

export function App({ engine }: AppProps) {
  return isCoachPage(window.location.search) ? <LiveCoachWindow /> : <MainWindow engine={engine} />;
}
