// First, so that the faces load while the rest of the code evaluates.
import { firstScreenFacesLoaded } from "./app/firstScreenFonts";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { CaptureEngineView } from "./capture/CaptureEngineView";
import "./styles/fonts.css";
import "./styles/app.css";

void firstScreenFacesLoaded.then(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App engine={CaptureEngineView} />
    </StrictMode>,
  ),
);
