// The faces the main window's first screen draws with (title bar, sidebar,
// dashboard, footer, tour). The page is shown once they have loaded: a face
// still loading at the first style pass makes WebKit look up the system's
// fallback fonts for every family and weight in use, which takes longer than
// loading the faces.
import { isCoachPage } from "./coachPage";

export const MAIN_FIRST_SCREEN_FACES: readonly string[] = [
  "400 1em 'DM Sans'",
  "500 1em 'DM Sans'",
  "600 1em 'DM Sans'",
  "700 1em 'DM Sans'",
  "700 1em 'Manrope'",
  "800 1em 'Manrope'",
];

// The page never waits longer than this for its faces.
const FACES_WAIT_MS = 1000;

/** Resolves once every face has loaded or failed, or after a second; at once without a font set. */
export function loadFaces(fonts: FontFaceSet | undefined, faces: readonly string[]): Promise<void> {
  if (!fonts) return Promise.resolve();
  const settled = Promise.allSettled(faces.map((face) => fonts.load(face))).then(() => undefined);
  return Promise.race([settled, new Promise<void>((done) => setTimeout(done, FACES_WAIT_MS))]);
}

// Started at import, before the rest of the page's code evaluates (main.tsx imports this first).
export const firstScreenFacesLoaded = loadFaces(
  document.fonts,
  isCoachPage(window.location.search) ? [] : MAIN_FIRST_SCREEN_FACES,
);

/**
 * Keeps `element` hidden until `loaded` resolves. What renders into it meanwhile
 * gets no style pass, so the first one finds the faces ready.
 */
export function hideUntil(element: HTMLElement, loaded: Promise<void>): void {
  element.hidden = true;
  void loaded.then(() => {
    element.hidden = false;
  });
}
