import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { CaptureEngineView } from "./capture/CaptureEngineView";
import "./styles/fonts.css";
import "./styles/app.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App engine={CaptureEngineView} />
  </StrictMode>,
);
