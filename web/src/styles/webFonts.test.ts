import { afterEach, describe, expect, it } from "vitest";
import appCss from "./app.css?raw";
import { loadWebFonts, WEB_FONTS_URL } from "./webFonts";

afterEach(() => {
  document.head.innerHTML = "";
});

describe("web fonts", () => {
  it("come from the service through one style sheet link, not an import that holds up the first paint", () => {
    expect(appCss).not.toMatch(/@import/u);
    loadWebFonts();
    loadWebFonts();
    const links = [...document.head.querySelectorAll("link")];
    expect(links.map((link) => [link.rel, link.href])).toEqual([["stylesheet", WEB_FONTS_URL]]);
    for (const family of ["Bangers", "DM+Sans", "Manrope", "Montserrat"]) expect(WEB_FONTS_URL).toContain(`family=${family}`);
  });
});
