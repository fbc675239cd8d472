// The four font families come from the web-font service. Their style sheet is
// added once the page has painted, so a start never waits on the network; the
// families swap in when they arrive (display=swap) and the fallbacks show until then.
export const WEB_FONTS_URL =
  "https://fonts.googleapis.com/css2?family=Bangers&family=DM+Sans:wght@400;500;600;700&family=Manrope:wght@500;600;700;800&family=Montserrat:wght@400;500;600;700;800&display=swap";

export function loadWebFonts(doc: Document = document): void {
  if (doc.querySelector(`link[href="${WEB_FONTS_URL}"]`)) return;
  const link = doc.createElement("link");
  link.rel = "stylesheet";
  link.href = WEB_FONTS_URL;
  doc.head.append(link);
}

/** After the first frame: requestAnimationFrame runs before that frame's paint, the timeout after it. */
export function loadWebFontsAfterFirstPaint(): void {
  requestAnimationFrame(() => setTimeout(() => loadWebFonts(), 0));
}
