// The style sheet in Chromium: one sample of the main window and one of the
// Vadu Zidaz per theme, checked by computed colours and kept as screenshots.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdir, readFile } from "node:fs/promises";
import { resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium, loopbackContext, loopbackPage, serveDist, shippedPolicyHeaders } from "./harness";

const SHOTS = resolve(import.meta.dirname, "../../build/e2e-artifacts/themes");
const THEMES = {
  "charcoal-red": { top: "rgb(27, 27, 27)", accent: "rgb(201, 47, 61)", panel: [37, 37, 37] },
  "nude-mocha": { top: "rgb(70, 56, 57)", accent: "rgb(189, 130, 125)", panel: [68, 55, 55] },
  "ice-teal": { top: "rgb(230, 240, 240)", accent: "rgb(18, 105, 112)", panel: [255, 255, 255] },
  "sage-terracotta": { top: "rgb(228, 235, 224)", accent: "rgb(99, 129, 106)", panel: [247, 247, 240] },
  "midnight-lavender": { top: "rgb(23, 31, 49)", accent: "rgb(113, 129, 196)", panel: [28, 38, 57] },
} as const;

const mainSample = (theme: string) => `
<div class="app-shell" data-theme="${theme}" data-mode="call-center">
  <header class="topbar">
    <div class="brand"><div><div class="brand-name">Parlivo AI</div><div class="brand-subtitle">AI Call &amp; Communication Assistant</div></div></div>
    <div class="mode-switch" role="radiogroup" aria-label="Workspace mode">
      <button role="radio" aria-checked="true" data-tour="mode-call">Call Center</button>
      <button role="radio" aria-checked="false">Ravirudor Aziduzara</button>
    </div>
    <div class="topbar-actions">
      <span class="local-workspace"><span class="status-dot"></span>Local workspace</span>
      <span class="live-session-indicator"><span class="live-dot"></span>LIVE</span>
      <button class="pin-button"><span class="pin-label">Unpinned</span></button>
      <div class="window-controls"><button class="window-button">−</button><button class="window-button close">×</button></div>
    </div>
  </header>
  <div class="workspace">
    <nav class="sidebar">
      <div class="nav-group"><span class="nav-heading">CALL WORKSPACE</span>
        <button class="nav-item active" aria-current="page">Dashboard</button>
        <button class="nav-item">Call History</button>
        <button class="nav-item" id="focus-me">Response Coach</button></div>
      <div class="nav-group"><span class="nav-heading">COMPANY TOOLS</span><button class="nav-item">Knowledge Base</button></div>
      <div class="privacy-card"><strong>Privacy by design</strong><span>Transcripts only. No audio archive.</span></div>
      <span class="version-line">PERSONAL PILOT · 0.6.53</span>
    </nav>
    <main class="content">
      <div class="page-heading"><span class="eyebrow">CALL WORKSPACE</span><h1>Dashboard</h1>
        <p class="page-lead">Start Duri Vizide to open Vadu Zidaz, transcribe both speakers, and receive a reply suggestion automatically.</p>
        <div class="company-selector"><span class="eyebrow">ACTIVE COMPANY PROFILE</span><div class="fancy-select"><button class="fancy-select-trigger">Tessaly Supply ▾</button></div></div></div>
      <section class="call-assist-banner active"><div><span class="kicker">SESSION IN PROGRESS</span><strong>Duri Vizide is running</strong>
        <p>Capture both speakers, open Vadu Zidaz, and follow transcripts and suggestions here.</p></div>
        <button class="primary-button session-button"><span class="spin">◌</span> Stop Duri Vizide ■</button></section>
      <label class="stealth-switch"><input type="checkbox"> Enable Stealth Mode<span class="settings-note">Hides Parlivo AI and Vadu Zidaz from screen share or live screen recording.</span></label>
      <p class="device-status"><span class="status-dot ready"></span>Duri Vizide is listening to microphone and playback.</p>
      <div class="live-notice"><div><strong>Live call workspace</strong><p>Agent and Customer transcripts are recorded separately.</p></div><button class="secondary-button">Open floating Vadu Zidaz</button></div>
      <div class="live-panels">
        <section class="settings-panel"><h2>Live conversation</h2><p class="settings-note">Customer playback and your microphone appear in order.</p><div class="dashboard-transcript">
          <div class="coach-chat-row customer"><div class="coach-chat-bubble"><div class="bubble-meta"><strong>CUSTOMER</strong><span>10:02</span></div>Can I change my <span class="karaoke-word karaoke-live">delivery</span> date?</div></div>
          <div class="coach-chat-row agent"><div class="coach-chat-bubble"><div class="bubble-meta"><strong>YOU</strong><span>10:02</span></div>Let me check that for you.</div></div>
        </div></section>
        <section class="settings-panel"><h2>Live suggested response</h2>
          <div class="reply-content"><section class="reply-part reply-script"><span class="reply-label">Suggested response</span><p>Yes, give me <strong class="personal-input-flag">[Your order number]</strong> and I will move it.</p></section>
          <section class="reply-part reply-guidance"><span class="reply-label">Agent note</span><p>Confirm the new date back.</p></section></div>
          <div class="retrieval-sources"><strong>Sources used</strong><a class="source-chip" href="https://example.test">Delivery FAQ</a><button class="source-chip">Policies · open knowledge</button></div>
        </section>
      </div>
    </main>
  </div>
  <footer class="status-footer"><span class="status-line"><span class="status-dot ready"></span>Duri Vizide is listening to microphone and playback.</span><span>Parlivo AI · Private workspace</span></footer>
</div>`;

const coachSample = (theme: string) => `
<div class="coach-window" data-theme="${theme}">
  <header class="coach-head">Parlivo AI <span class="coach-tag">VADU ZIDAZ</span><span class="coach-head-actions"><button class="coach-pin active">P</button><button class="coach-close">×</button></span></header>
  <div class="coach-body">
    <section class="coach-chat" aria-label="Live conversation"><div class="coach-chat-head">LIVE TRANSCRIPT <span class="coach-live-indicator">● LIVE</span></div>
      <div class="coach-chat-scroll">
        <div class="coach-chat-row customer"><div class="coach-chat-bubble"><div class="bubble-meta"><strong>CUSTOMER</strong></div>Do you open on Sundays?</div></div>
        <div class="coach-chat-row agent"><div class="coach-chat-bubble"><div class="bubble-meta"><strong>YOU</strong></div>One moment please.</div></div>
      </div></section>
    <section class="coach-suggestion coach-suggestion-bottom halo-card"><span class="coach-suggestion-label">AI SUGGESTED RESPONSE</span>
      <div class="reply-content compact"><section class="reply-part reply-script"><span class="reply-label">Suggested response</span><p>We open from ten to four on Sundays.</p></section></div>
      <p class="coach-suggestion-foot">Live suggestion · Review before saying</p></section>
  </div>
</div>`;

let browser: Browser;
let context: BrowserContext;
let site: Awaited<ReturnType<typeof serveDist>>;
let cssPath: string;

beforeAll(async () => {
  site = await serveDist();
  const index = await readFile(resolve(import.meta.dirname, "../dist/index.html"), "utf8");
  cssPath = /href="([^"]+\.css)"/.exec(index)?.[1] ?? "";
  browser = await launchChromium();
  context = await loopbackContext(browser, { viewport: { width: 1020, height: 760 } });
  await mkdir(SHOTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

async function samplePage(body: string, width = 1020, height = 760): Promise<Page> {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  await page.route(`${site.url}/sample.html`, (route) =>
    route.fulfill({ contentType: "text/html", body: `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="${cssPath}"><body><div id="root">${body}</div></body>` }),
  );
  await page.goto(`${site.url}/sample.html`);
  return page;
}

/** Channels 0–255 and alpha of a computed colour, in either of Chromium's notations. */
function channels(text: string): number[] {
  const srgb = /^color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)(?: \/ ([\d.]+))?\)$/.exec(text);
  if (srgb) return [...srgb.slice(1, 4).map((v) => Math.round(Number(v) * 255)), Number(srgb[4] ?? 1)];
  const rgb = /^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/.exec(text);
  if (rgb) return [...rgb.slice(1, 4).map(Number), Number(rgb[4] ?? 1)];
  throw new Error(`not a colour: ${text}`);
}

const style = (page: Page, selector: string, property: string) =>
  page.$eval(selector, (el, p) => getComputedStyle(el).getPropertyValue(p), property);

describe("themes in Chromium", () => {
  it("style sheet is built into the page", () => {
    expect(cssPath).toMatch(/^\/assets\/.+\.css$/);
  });

  it.each(Object.entries(THEMES))("%s colours both windows", async (theme, colours) => {
    const main = await samplePage(mainSample(theme));
    expect(await style(main, ".topbar", "background-color")).toBe(colours.top);
    expect(await style(main, ".nav-item.active", "color")).not.toBe("");
    expect(await style(main, ".primary-button", "background-color")).toBe(colours.accent);
    expect(await style(main, "body", "font-family")).toMatch(/^"DM Sans"/);
    // The dot's ring is drawn by its component's timer (LivePulseDot), not by the style sheet.
    expect([await style(main, ".live-dot", "width"), await style(main, ".live-dot", "border-radius")]).toEqual(["8px", "50%"]);
    expect(await style(main, ".spin", "animation-name")).toBe("parlivo-spin");
    await main.focus("#focus-me");
    await main.keyboard.press("Tab");
    await main.keyboard.press("Shift+Tab");
    expect(await style(main, "#focus-me", "outline")).toBe("rgb(114, 224, 211) solid 2px");
    await main.screenshot({ path: `${SHOTS}/main-${theme}.png` });
    await main.close();

    const coach = await samplePage(coachSample(theme), 860, 640);
    const [r, g, b] = colours.panel;
    expect(channels(await style(coach, ".coach-window", "background-color"))).toEqual([r, g, b, 0.54]);
    expect(await style(coach, "body", "background-color")).toBe("rgba(0, 0, 0, 0)");
    expect(await style(coach, ".coach-window", "font-family")).toMatch(/^Montserrat/);
    expect(await style(coach, ".coach-head", "height")).toBe("42px");
    await coach.screenshot({ path: `${SHOTS}/coach-${theme}.png`, omitBackground: true });
    await coach.close();
  });

  it.each([
    [1020, "190px", "block"],
    [800, "155px", "none"],
  ])("at %i pixels wide the sidebar is %s", async (width, sidebar, subtitle) => {
    const page = await samplePage(mainSample("charcoal-red"), width);
    expect(await style(page, ".sidebar", "width")).toBe(sidebar);
    expect(await style(page, ".brand-subtitle", "display")).toBe(subtitle);
    await page.close();
  });
});

// Properties whose change relays a line or widens what WebKit repaints.
const RELAYING = ["box-shadow", "outline-style", "outline-width", "position", "display", "margin", "padding", "border-width", "font-weight", "letter-spacing"];

describe("the word highlight in Chromium", () => {
  it("lights a word at once by its colours and by showing a ring box of its size, nothing that relays the bubble", async () => {
    const page = await samplePage(
      `<div class="coach-window" data-theme="charcoal-red"><div class="coach-chat-bubble"><span class="karaoke-word" id="unlit">one</span> <span class="karaoke-word karaoke-live" id="lit">two</span></div></div>`,
      860,
      640,
    );
    const read = (selector: string, pseudo: string | null, properties: string[]) =>
      page.$eval(
        selector,
        (el, [which, names]) => {
          const computed = getComputedStyle(el, which as string | null);
          return Object.fromEntries((names as string[]).map((name) => [name, computed.getPropertyValue(name)]));
        },
        [pseudo, properties] as const,
      );
    for (const pseudo of [null, "::before"]) expect(await read("#lit", pseudo, RELAYING)).toEqual(await read("#unlit", pseudo, RELAYING));
    expect([(await read("#unlit", "::before", ["visibility"])).visibility, (await read("#lit", "::before", ["visibility"])).visibility]).toEqual(["hidden", "visible"]);
    expect((await read("#lit", "::before", ["box-shadow"]))["box-shadow"]).toMatch(/0px 0px 0px 2px.*0px 0px 10px 0px$/u);
    expect((await read("#lit", null, ["background-color"]))["background-color"]).not.toBe("rgba(0, 0, 0, 0)");
    // It switches at the word clock's tick: a fade would repaint the word at the display rate.
    for (const word of ["#lit", "#unlit"]) expect((await read(word, null, ["transition-duration"]))["transition-duration"]).toBe("0s");
    await page.close();
  });
});

describe("fonts in Chromium", () => {
  it("the page's four families load from its own origin under the shipped policy; nothing else is asked for", async () => {
    const policed = await serveDist(await shippedPolicyHeaders());
    const page = await loopbackPage(browser);
    const requests: string[] = [];
    const refused: string[] = [];
    page.on("request", (request) => requests.push(request.url()));
    page.on("console", (message) => {
      if (/Content Security Policy/u.test(message.text())) refused.push(message.text());
    });
    try {
      await page.goto(`${policed.url}/index.html`);
      await page.locator("[data-tour=nav-dashboard]").waitFor();
      const loaded = await page.evaluate(async () => {
        const wanted = ['400 16px "DM Sans"', '700 16px "DM Sans"', '500 16px Manrope', '800 16px Manrope', '400 16px Montserrat', '800 16px Montserrat', '16px Bangers'];
        const faces = await Promise.all(wanted.map((font) => document.fonts.load(font, "Parlivo")));
        return faces.map((found) => found.map((face) => `${face.family} ${face.weight} ${face.status}`));
      });
      expect(loaded).toEqual([
        ["DM Sans 400 loaded"], ["DM Sans 700 loaded"], ["Manrope 500 loaded"], ["Manrope 800 loaded"],
        ["Montserrat 400 loaded"], ["Montserrat 800 loaded"], ["Bangers 400 loaded"],
      ]);
      expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toMatch(/^"DM Sans"/u);
      expect(requests.filter((url) => !url.startsWith(policed.url))).toEqual([]);
      expect(requests.filter((url) => url.endsWith(".woff2")).length).toBeGreaterThan(0);
      expect(refused).toEqual([]);
    } finally {
      await page.close();
      await policed.close();
    }
  });
});
