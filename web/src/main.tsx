// First, so that the faces load while the rest of the code evaluates.
import { firstScreenFacesLoaded, hideUntil } from "./app/firstScreenFonts";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { CaptureEngineView } from "./capture/CaptureEngineView";
import "./styles/fonts.css";
import "./styles/app.css";

// The first render runs while the faces load; the page shows it once they have.
const root = document.getElementById("root")!;
hideUntil(root, firstScreenFacesLoaded);
createRoot(root).render(
  <StrictMode>
    <App engine={CaptureEngineView} />
  </StrictMode>,
);
