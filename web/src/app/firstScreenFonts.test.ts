import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { hideUntil, loadFaces, MAIN_FIRST_SCREEN_FACES } from "./firstScreenFonts";

/** A font set whose loads settle when the test says so. */
function fakeFontSet() {
  const asked: string[] = [];
  const pending: { resolve: () => void; reject: () => void }[] = [];
  const fonts = {
    load: (font: string) => {
      asked.push(font);
      return new Promise<FontFace[]>((ok, fail) => pending.push({ resolve: () => ok([]), reject: () => fail(new Error("gone")) }));
    },
  } as unknown as FontFaceSet;
  return { fonts, asked, pending };
}

const flush = () => new Promise((done) => setTimeout(done, 0));

describe("loadFaces", () => {
  it.each([
    { name: "every face loads", settle: ["resolve", "resolve"] as const },
    { name: "a face fails to load", settle: ["reject", "resolve"] as const },
  ])("resolves once every face has settled: $name", async ({ settle }) => {
    const { fonts, asked, pending } = fakeFontSet();
    let done = false;
    void loadFaces(fonts, ["400 1em A", "700 1em B"]).then(() => (done = true));
    expect(asked).toEqual(["400 1em A", "700 1em B"]);
    pending[0][settle[0]]();
    await flush();
    expect(done).toBe(false);
    pending[1][settle[1]]();
    await flush();
    expect(done).toBe(true);
  });

  it("stops waiting after a second for a face that never settles", async () => {
    vi.useFakeTimers();
    try {
      const { fonts } = fakeFontSet();
      let done = false;
      void loadFaces(fonts, ["400 1em A"]).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(999);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(done).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("resolves at once in a page without a font set", async () => {
    await expect(loadFaces(undefined, MAIN_FIRST_SCREEN_FACES)).resolves.toBeUndefined();
  });

  it("names only faces the font sheet declares", () => {
    const sheet = readFileSync(resolve(import.meta.dirname, "../styles/fonts.css"), "utf8");
    const declared = new Set(
      [...sheet.matchAll(/@font-face\s*\{([^}]*)\}/gu)].map(
        ([, body]) => `${/font-weight:\s*(\d+)/u.exec(body)?.[1]} ${/font-family:\s*"([^"]+)"/u.exec(body)?.[1]}`,
      ),
    );
    for (const face of MAIN_FIRST_SCREEN_FACES) {
      const [, weight, family] = /^(\d+) 1em '([^']+)'$/u.exec(face) ?? [];
      expect(declared, face).toContain(`${weight} ${family}`);
    }
  });
});

describe("hideUntil", () => {
  it("keeps the page hidden while its faces load and shows it once they have", async () => {
    const root = document.createElement("div");
    let loaded!: () => void;
    hideUntil(root, new Promise<void>((done) => (loaded = done)));
    await flush();
    expect(root.hidden).toBe(true);
    loaded();
    await flush();
    expect(root.hidden).toBe(false);
  });
});
