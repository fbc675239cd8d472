import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { CaptureEngineView } from "./capture/CaptureEngineView";
import "./styles/app.css";
import { loadWebFontsAfterFirstPaint } from "./styles/webFonts";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App engine={CaptureEngineView} />
  </StrictMode>,
);
loadWebFontsAfterFirstPaint();
