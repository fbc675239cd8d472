import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

// Read from disk: the test runner hands style sheets to imports empty.
const sheet = (name: string) => readFileSync(resolve(import.meta.dirname, name), "utf8");
const appCss = sheet("app.css");
const fontsCss = sheet("fonts.css");

/** Family and weight of every face the font sheet declares, and where each comes from. */
function faces(css: string): { family: string; weight: string; src: string }[] {
  return [...css.matchAll(/@font-face\s*\{([^}]*)\}/gu)].map(([, body]) => ({
    family: /font-family:\s*"([^"]+)"/u.exec(body)?.[1] ?? "",
    weight: /font-weight:\s*(\d+)/u.exec(body)?.[1] ?? "",
    src: /src:\s*([^;]+);/u.exec(body)?.[1] ?? "",
  }));
}

describe("fonts", () => {
  it("every family the style sheet names is packaged with the page in the weights it was designed with", () => {
    const declared = faces(fontsCss);
    const weights = (family: string) => declared.filter((face) => face.family === family).map((face) => face.weight);
    expect(weights("DM Sans")).toEqual(["400", "500", "600", "700"]);
    expect(weights("Manrope")).toEqual(["500", "600", "700", "800"]);
    expect(weights("Montserrat")).toEqual(["400", "500", "600", "700", "800"]);
    expect(weights("Bangers")).toEqual(["400"]);
    // Only the generic families are left to the system: a family it lacks costs fontconfig lookups at every start.
    const stacks = [...appCss.matchAll(/(?:font-family|--font-[a-z]+):\s*([^;]+);/gu)].flatMap(([, stack]) => stack.split(","));
    const named = new Set(
      stacks.map((name) => name.trim().replace(/^"|"$/gu, "")).filter((name) => !/^(sans-serif|inherit|var\(--font-[a-z]+\))$/u.test(name)),
    );
    expect([...named].sort()).toEqual(["Bangers", "DM Sans", "Manrope", "Montserrat"]);
    for (const family of named) expect(weights(family), family).not.toEqual([]);
    for (const face of declared) expect(face.src).toMatch(/^url\("@fontsource\/[a-z-]+\/files\/[a-z-]+-latin-\d+-normal\.woff2"\) format\("woff2"\)$/u);
  });

  it("no style sheet imports another, which would hold up the first paint", () => {
    expect(appCss).not.toMatch(/@import/u);
    expect(fontsCss).not.toMatch(/@import/u);
  });
});
