// The packaged pdf.js worker: Vite copies it into the build, so it is served
// from the page's own origin (app://localhost in the desktop program).
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export const pdfWorkerUrl: string = workerUrl;
