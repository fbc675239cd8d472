// The main window and the Vadu Zidaz window side by side in one browser
// context: they share local storage and the fake bridge relays their events.
import { mkdir, readFile } from "node:fs/promises";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import {
  installFakeBridge,
  launchChromium,
  loopbackContext,
  loopbackPage,
  mainWindowReplies,
  READY_COMPANY,
  serveDist,
  type FakeReplies,
} from "./harness";

const ARTIFACTS = resolve(import.meta.dirname, "artifacts");
const THEMES = ["charcoal-red", "nude-mocha", "ice-teal", "sage-terracotta", "midnight-lavender"];

function replies(companies: unknown[] = [READY_COMPANY]): FakeReplies {
  return mainWindowReplies({
    list_companies: companies,
    set_always_on_top: true,
    // The capture engine: no speech key, no on-device model, no chat key.
    get_deepgram_api_key: null,
    local_asr_model_installed: false,
  });
}

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;

beforeAll(async () => {
  site = await serveDist();
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

interface Windows {
  context: BrowserContext;
  main: Page;
  coach: Page;
  errors: string[];
}

async function openWindows(mainReplies: FakeReplies | null = replies(), before?: (main: Page) => Promise<void>): Promise<Windows> {
  const context = await loopbackContext(browser, { viewport: { width: 1020, height: 760 } });
  await context.addInitScript(() => localStorage.setItem("kq4_tutorial_disabled", "true"));
  const errors: string[] = [];
  const main = await context.newPage();
  main.on("pageerror", (error) => errors.push(`main: ${error.message}`));
  if (mainReplies) await installFakeBridge(main, "main", mainReplies);
  await main.goto(`${site.url}/index.html`);
  if (before) await before(main);
  await main.getByRole("button", { name: "Dashboard" }).waitFor();
  const coach = await context.newPage();
  await coach.setViewportSize({ width: 860, height: 640 });
  coach.on("pageerror", (error) => errors.push(`coach: ${error.message}`));
  await installFakeBridge(coach, "coach", { set_always_on_top: true, hide_coach_window: null });
  await coach.goto(`${site.url}/index.html?window=coach`);
  await coach.locator(".coach-window").waitFor();
  return { context, main, coach, errors };
}

function commands(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __calls: { command: string }[] }).__calls.map((c) => c.command));
}

function writeStorage(page: Page, key: string, value: string): Promise<void> {
  return page.evaluate(([k, v]) => localStorage.setItem(k, v), [key, value]);
}

function segments(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    speaker: i % 2 === 0 ? "Customer" : "Agent",
    text: i % 2 === 0 ? `Customer line ${i}: is the warranty still valid?` : `Agent line ${i}: let me check that for you.`,
    at: `10:${String(i % 60).padStart(2, "0")}`,
    engine: "Deepgram",
  }));
}

describe("main and coach windows", () => {
  it("the coach shows its defaults when nothing is stored", async () => {
    const { context, coach, errors } = await openWindows();
    await expect.poll(() => coach.locator(".coach-suggestion-foot").textContent()).toBe("Live suggestion · Review before saying");
    expect(await coach.locator(".reply-content p").textContent()).toBe("Waiting for the conversation.");
    expect(await coach.locator(".coach-live-indicator").textContent()).toBe("○ NOT LIVE");
    expect(await coach.locator(".coach-chat-scroll").textContent()).toBe("Waiting for the conversation…");
    expect(await coach.locator(".retrieval-sources").count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("broken JSON on the channel shows no bubbles and no error; the next write repairs it", async () => {
    const { context, main, coach, errors } = await openWindows();
    for (const broken of ["{}", "[{\"speaker\":", "null", "[null, 3]"]) {
      await writeStorage(main, "kq4_live_transcript", broken);
      await writeStorage(main, "kq4_live_sources", broken);
      await coach.waitForTimeout(600);
      expect(await coach.locator(".coach-chat-row").count()).toBe(0);
      expect(await coach.locator(".coach-chat-scroll").textContent()).toBe("Waiting for the conversation…");
    }
    await writeStorage(main, "kq4_live_transcript", JSON.stringify(segments(3)));
    await expect.poll(() => coach.locator(".coach-chat-row").count()).toBe(3);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("the coach renders at most 60 bubbles, the newest last", async () => {
    const { context, main, coach } = await openWindows();
    await writeStorage(main, "kq4_live_transcript", JSON.stringify(segments(75)));
    await expect.poll(() => coach.locator(".coach-chat-row").count()).toBe(60);
    expect(await coach.locator(".coach-chat-row").last().textContent()).toContain("Customer line 74");
    expect(await coach.locator(".coach-chat-row").first().textContent()).toContain("Agent line 15");
    await context.close();
  });

  it("the bubble area follows new bubbles until the user scrolls away", async () => {
    const { context, main, coach } = await openWindows();
    await coach.addStyleTag({ content: ".coach-chat-scroll { height: 200px; overflow-y: auto; }" });
    const distanceFromEnd = () =>
      coach.locator(".coach-chat-scroll").evaluate((area) => area.scrollHeight - area.scrollTop - area.clientHeight);
    await writeStorage(main, "kq4_live_transcript", JSON.stringify(segments(20)));
    await expect.poll(distanceFromEnd).toBeLessThanOrEqual(1);
    // Scroll events are delivered with the next frame.
    const nextFrames = () => coach.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await coach.locator(".coach-chat-scroll").evaluate((area) => area.scrollTo({ top: 0 }));
    await nextFrames();
    await writeStorage(main, "kq4_live_transcript", JSON.stringify(segments(30)));
    await expect.poll(() => coach.locator(".coach-chat-row").count()).toBe(30);
    expect(await coach.locator(".coach-chat-scroll").evaluate((area) => area.scrollTop)).toBe(0);
    await coach.locator(".coach-chat-scroll").evaluate((area) => area.scrollTo({ top: area.scrollHeight }));
    await nextFrames();
    await writeStorage(main, "kq4_live_transcript", JSON.stringify(segments(40)));
    await expect.poll(() => coach.locator(".coach-chat-row").count()).toBe(40);
    await expect.poll(distanceFromEnd).toBeLessThanOrEqual(1);
    await context.close();
  });

  it("the bubble area keeps following while the transcript changes faster than the frames", async () => {
    const { context, main, coach } = await openWindows();
    await coach.addStyleTag({ content: ".coach-chat-scroll { height: 200px; overflow-y: auto; }" });
    const distanceFromEnd = () =>
      coach.locator(".coach-chat-scroll").evaluate((area) => area.scrollHeight - area.scrollTop - area.clientHeight);
    const lists = Array.from({ length: 80 }, (_, i) => JSON.stringify(segments(i + 1)));
    await main.evaluate(async (texts) => {
      for (const text of texts) {
        localStorage.setItem("kq4_live_transcript", text);
        await new Promise((done) => setTimeout(done, 5));
      }
    }, lists);
    await expect.poll(() => coach.locator(".coach-chat-row").count()).toBe(60);
    await expect.poll(distanceFromEnd).toBeLessThanOrEqual(1);
    await context.close();
  });

  it("detach and attach; closing the coach brings the live content back", async () => {
    const { context, main, coach } = await openWindows();
    await main.getByRole("button", { name: "Open floating Vadu Zidaz" }).click();
    await main.getByText("Live content is in the floating panel").waitFor();
    expect(await commands(main)).toContain("show_coach_window");

    await main.getByRole("button", { name: "Show live content here" }).click();
    await main.getByText("Live conversation", { exact: true }).waitFor();
    expect((await commands(main)).at(-1)).toBe("hide_coach_window");

    await main.getByRole("button", { name: "Open floating Vadu Zidaz" }).click();
    await main.getByText("Live content is in the floating panel").waitFor();
    await coach.getByRole("button", { name: "Return live content to Dashboard" }).click();
    await main.getByText("Live conversation", { exact: true }).waitFor();
    expect(await main.evaluate(() => localStorage.getItem("kq4_coach_detached"))).toBe("false");
    expect(await commands(coach)).toContain("hide_coach_window");
    await context.close();
  });

  it("a failed session start fills the banner and never shows the coach", async () => {
    const { context, main, coach } = await openWindows();
    await writeStorage(main, "kq4_live_reply", "Reply of an earlier session");
    await main.getByRole("button", { name: "Start Duri Vizide" }).click();
    const expected =
      "Duri Vizide could not start: No Deepgram key is saved. No backup is ready either: Groq Whisper needs a saved Groq key, and the local English backup model is not installed. " +
      "Add a key with Settings → Open Setup Wizard, or download the model once while online: Settings → Developer settings → Download local English backup.";
    await expect.poll(() => main.getByRole("alert").textContent()).toBe(expected);
    expect(await main.locator(".dashboard .device-status").textContent()).toBe(expected);
    expect(await commands(main)).not.toContain("show_coach_window");
    expect(await main.evaluate(() => localStorage.getItem("kq4_coach_detached"))).toBe("false");
    await expect.poll(() => coach.locator(".reply-content p").textContent()).toBe("Waiting for the conversation.");
    await context.close();
  });

  it.each([
    ["no company", replies([]), true],
    ["the preview company (no native side)", null, true],
    ["a short description", replies([{ ...READY_COMPANY, description: "Repairs." }]), true],
    ["a placeholder description", replies([{ ...READY_COMPANY, description: "Appliance repair. Add verified prices later." }]), true],
    ["a complete description", replies(), false],
  ])("company gate with %s", async (_name, mainReplies, gated) => {
    const { context, main } = await openWindows(mainReplies);
    await main.getByRole("button", { name: "Start Duri Vizide" }).click();
    const gate = main.getByRole("dialog", { name: "Complete your company details first" });
    if (gated) {
      await gate.waitFor();
      expect(await main.evaluate(() => localStorage.getItem("kq4_live_mode"))).toBe("call-center");
      await main.getByRole("button", { name: "Use Ravirudor Aziduzara" }).click();
      await main.getByRole("heading", { name: "Ravirudor Aziduzara" }).waitFor();
      expect(await main.evaluate(() => localStorage.getItem("kq4_live_mode"))).toBe("interview");
    } else {
      await main.getByRole("alert").waitFor();
      expect(await gate.count()).toBe(0);
    }
    await context.close();
  });

  it("screenshots of the dashboard and the coach in every theme", async () => {
    for (const theme of THEMES) {
      const { context, main, coach } = await openWindows(replies(), async (page) => {
        await writeStorage(page, "kq4_theme", theme);
        await page.reload();
      });
      await writeStorage(main, "kq4_live_transcript", JSON.stringify(segments(6)));
      await writeStorage(main, "kq4_live_reply", "I can check that warranty for you right away. [Your order number] helps me find it.\n\nAgent note: confirm the purchase date first.");
      await writeStorage(main, "kq4_live_source", "Knowledge: Warranty policy");
      await writeStorage(main, "kq4_live_sources", JSON.stringify([{ name: "Warranty policy", url: null, kind: "knowledge" }]));
      await expect.poll(() => coach.locator(".coach-chat-row").count()).toBe(6);
      expect(await main.locator(".app-shell").getAttribute("data-theme")).toBe(theme);
      expect(await coach.locator(".coach-window").getAttribute("data-theme")).toBe(theme);
      await main.screenshot({ path: resolve(ARTIFACTS, `dashboard-${theme}.png`) });
      await coach.screenshot({ path: resolve(ARTIFACTS, `coach-${theme}.png`) });
      await context.close();
    }
  });
});

describe("security policy of the packaged configuration", () => {
  it("the page runs under it and cannot reach an origin it does not list", async () => {
    const config = JSON.parse(await readFile(resolve(import.meta.dirname, "../../app/app-config.json"), "utf8"));
    const strict = await serveDist({ "content-security-policy": config.security.csp });
    const other = await serveDist();
    try {
      const page = await loopbackPage(browser);
      const violations: string[] = [];
      await page.exposeFunction("__violation", (text: string) => violations.push(text));
      await page.addInitScript(() =>
        document.addEventListener("securitypolicyviolation", (e) =>
          (window as unknown as { __violation: (t: string) => void }).__violation(`${e.violatedDirective} ${e.blockedURI}`),
        ),
      );
      await installFakeBridge(page, "main", replies());
      await page.goto(`${strict.url}/index.html`);
      await page.getByRole("button", { name: "Dashboard" }).waitFor();
      expect(violations).toEqual([]);
      const outcome = await page.evaluate((url) => fetch(url).then(() => "fetched", () => "refused"), `${other.url}/index.html`);
      expect(outcome).toBe("refused");
      await expect.poll(() => violations.some((v) => v.startsWith("connect-src"))).toBe(true);
      await page.close();
    } finally {
      await strict.close();
      await other.close();
    }
  });
});
