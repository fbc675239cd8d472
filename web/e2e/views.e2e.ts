// Every view of the main window in one theme (screenshots), journeys across
// views (a support message kept, a finished session in Call History), and Call History
// against the real core in velmarind-host.
import { access, mkdir } from "node:fs/promises";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { FAKE_MICROPHONE_ARGS, installFakeBridge, launchChromium, loopbackPage, mainWindowReplies, serveDist, type FakeReplies } from "./harness";
import { startFakeLiveSpeech } from "./support/fakeLiveSpeech";
import { HOST_BINARY, relayPageToHost, startHost } from "./support/hostRelay";
import { buildSettings } from "../vite.config";

const ARTIFACTS = resolve(import.meta.dirname, "artifacts/views");
const CALL = {
  id: 3,
  company_id: 7,
  started_at: "2025-03-01T10:00:00.000+00:00",
  mode: "call-center",
  outcome: "completed",
  ended_at: "2025-03-01T10:03:05.000+00:00",
  subject: "Dryer stops mid-cycle",
  contact_name: "Ada Park",
  phone_number: "+1 555 0100",
  location: "Portland",
  source_app: "Zoom",
  company_name: "Northwind Repairs",
  is_random: false,
};

function replies(): FakeReplies {
  return mainWindowReplies({
    list_all_calls: [CALL],
    list_transcript_segments: [
      { id: 1, call_id: 3, speaker: "Customer", timestamp_ms: 1200, text: "My dryer stops halfway through.", capture_latency_ms: null, processing_latency_ms: null },
      { id: 2, call_id: 3, speaker: "Agent", timestamp_ms: 5400, text: "Let me book a technician for you.", capture_latency_ms: null, processing_latency_ms: null },
    ],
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

async function openMain(setup: (page: Page) => Promise<void>, storage: Record<string, string> = {}): Promise<Page> {
  const page = await loopbackPage(browser, { viewport: { width: 1100, height: 900 } });
  await page.addInitScript((values) => {
    localStorage.setItem("kq4_tutorial_disabled", "true");
    localStorage.setItem("kq4_theme", "ice-teal");
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, storage);
  await setup(page);
  await page.goto(`${site.url}/index.html`);
  await page.locator("[data-tour=nav-dashboard]").waitFor();
  return page;
}

const nav = (page: Page, target: string) => page.locator(`[data-tour=${target}]`).click();

describe("views with the fake bridge", () => {
  it("every view renders without errors; screenshots in one theme", async () => {
    const errors: string[] = [];
    const shots: [string, (page: Page) => Promise<void>][] = [
      ["dashboard-call-center", async () => {}],
      ["call-history", async (page) => {
        await nav(page, "nav-history");
        await page.getByRole("button", { name: /Ada Park/ }).click();
        await page.getByText("Customer · 1 sec").waitFor();
      }],
      ["response-coach", (page) => nav(page, "nav-coach")],
      ["settings", async (page) => {
        await nav(page, "nav-settings");
        await page.getByRole("button", { name: "Unlock with password" }).click();
        await page.screenshot({ path: `${ARTIFACTS}/settings-unlock-dialog.png` });
        await page.getByPlaceholder("Enter developer password").fill(process.env.VELMARIND_DEVELOPER_CODE ?? buildSettings.VELMARIND_DEVELOPER_CODE);
        await page.getByRole("button", { name: "Unlock settings" }).click();
        await page.getByRole("heading", { name: "AI processing" }).waitFor();
      }],
      ["setup-wizard", async (page) => {
        await nav(page, "nav-settings");
        await page.getByRole("button", { name: /Open Setup Wizard/ }).click();
        await page.getByRole("dialog", { name: "Set up Parlivo AI" }).waitFor();
      }],
      ["about", (page) => nav(page, "nav-about")],
      ["support", (page) => page.getByRole("button", { name: "Contact Support" }).click()],
      ["profile", (page) => nav(page, "nav-profile")],
      ["dashboard-interview", (page) => nav(page, "mode-interview")],
      ["interview-details", async (page) => {
        await nav(page, "mode-interview");
        await nav(page, "nav-details");
      }],
      ["interview-practice", async (page) => {
        await nav(page, "mode-interview");
        await nav(page, "nav-practice");
      }],
    ];
    for (const [name, open] of shots) {
      const page = await openMain((p) => installFakeBridge(p, "main", replies()));
      page.on("pageerror", (error) => errors.push(`${name}: ${error.message}`));
      await open(page);
      await page.waitForTimeout(150);
      await page.screenshot({ path: `${ARTIFACTS}/${name}.png`, fullPage: true });
      await page.close();
    }
    expect(errors).toEqual([]);
  });

  it("at 850 px and narrower the dashboard heading stacks: the company selector under the lead, full width", async () => {
    const page = await openMain((p) => installFakeBridge(p, "main", replies()));
    const box = (selector: string) => page.locator(`.view ${selector}`).first().boundingBox();
    for (const width of [1100, 850, 800]) {
      await page.setViewportSize({ width, height: 900 });
      const [heading, lead, selector] = await Promise.all([box(".page-heading"), box(".page-lead"), box(".company-selector")]);
      const stacked = selector!.y >= lead!.y + lead!.height && Math.abs(selector!.width - heading!.width) < 1;
      expect({ width, stacked }).toEqual({ width, stacked: width <= 850 });
      if (width === 800) await page.screenshot({ path: `${ARTIFACTS}/dashboard-800.png` });
    }
    await page.close();
  });

  it("the wizard's key check reaches Groq's address; a 401 is one request", async () => {
    const page = await openMain((p) => installFakeBridge(p, "main", { ...replies(), save_api_key: null }));
    const seen: string[] = [];
    await page.route("https://api.groq.com/openai/v1/chat/completions", async (route) => {
      seen.push(route.request().postDataJSON().model);
      await route.fulfill({ status: 401, body: '{"error":{"message":"Invalid API Key"}}' });
    });
    await nav(page, "nav-settings");
    await page.getByRole("button", { name: /Open Setup Wizard/ }).click();
    await page.getByLabel("Groq API key").fill("gsk_bad");
    await page.getByRole("button", { name: "Verify & Save" }).click();
    await expect.poll(() => page.locator(".wizard-feedback.err").textContent()).toBe(
      '! Groq refused this key (HTTP 401: {"error":{"message":"Invalid API Key"}}). It was not saved; copy the key again from the Groq key page and paste it here.',
    );
    expect(seen).toEqual(["openai/gpt-oss-20b"]);
    await page.close();
  });
});

/** A main window that can run a session (microphone allowed, no local model); `extra` adds replies. */
async function sessionPage(sessionBrowser: Browser, extra: FakeReplies): Promise<{ page: Page; errors: string[] }> {
  const page = await loopbackPage(sessionBrowser, { viewport: { width: 1100, height: 900 }, permissions: ["microphone"] });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(() => {
    localStorage.setItem("kq4_tutorial_disabled", "true");
    localStorage.setItem("kq4_coach_detached", "false");
  });
  await installFakeBridge(page, "main", {
    ...replies(),
    local_asr_model_installed: false,
    start_system_audio_capture: { capture: 1 },
    stop_system_audio_capture: null,
    stop_local_transcription: null,
    ...extra,
  });
  return { page, errors };
}

describe("journeys across views with the fake bridge", () => {
  it("a support message survives a visit to Settings", async () => {
    const page = await openMain((p) => installFakeBridge(p, "main", replies()), { kq4_support_email: "help@parlivo.example" });
    await page.getByRole("button", { name: "Contact Support" }).click();
    await page.getByPlaceholder("Name", { exact: true }).fill("Ana");
    await page.getByPlaceholder("How can we help?").fill("Crash on start");
    await page.getByPlaceholder("Describe the issue or question…").fill("It stops\nafter a minute.");
    await nav(page, "nav-settings");
    await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    await page.getByRole("button", { name: "Contact Support" }).click();
    expect(await page.getByPlaceholder("Name", { exact: true }).inputValue()).toBe("Ana");
    expect(await page.getByPlaceholder("How can we help?").inputValue()).toBe("Crash on start");
    expect(await page.getByPlaceholder("Describe the issue or question…").inputValue()).toBe("It stops\nafter a minute.");
    expect(await page.getByRole("link", { name: /Open email draft/ }).getAttribute("href")).toContain("?subject=Crash%20on%20start&body=Name%3A%20Ana%0A");
    await page.close();
  });

  it("call details typed in Call History survive a visit to Settings and a source chip of the floating window", async () => {
    const page = await openMain((p) => installFakeBridge(p, "main", { ...replies(), update_call_details: null }));
    await nav(page, "nav-history");
    await page.getByRole("button", { name: /Ada Park/ }).click();
    await page.getByRole("button", { name: "Edit call details" }).click();
    await page.getByPlaceholder("Call subject or reason").fill("Dryer stops mid-cycle twice");
    await page.getByPlaceholder("Name if known").fill("Ada Park-Lee");
    await page.getByPlaceholder("Location if known").fill("Salem");

    await nav(page, "nav-settings");
    await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    await nav(page, "nav-history");
    expect(await page.getByPlaceholder("Call subject or reason").inputValue()).toBe("Dryer stops mid-cycle twice");
    expect(await page.getByPlaceholder("Name if known").inputValue()).toBe("Ada Park-Lee");

    // A source chip pressed in the floating window moves this window to the company's knowledge.
    await page.evaluate(() => (window as unknown as { __emit: (event: string, payload: unknown) => void }).__emit("show-knowledge-source", {}));
    await page.getByRole("heading", { name: "Knowledge Base" }).waitFor();
    await nav(page, "nav-history");
    expect(await page.getByPlaceholder("Location if known").inputValue()).toBe("Salem");
    await page.getByRole("button", { name: "Save details" }).click();
    await page.getByText("Call details saved").waitFor();
    const saved = await page.evaluate(() =>
      (window as unknown as { __calls: { command: string; args: unknown }[] }).__calls.filter((c) => c.command === "update_call_details"),
    );
    expect(saved.map((c) => c.args)).toEqual([
      { callId: 3, subject: "Dryer stops mid-cycle twice", contactName: "Ada Park-Lee", phoneNumber: "+1 555 0100", location: "Salem", sourceApp: "Zoom" },
    ]);
    expect(await page.locator(".history-mail-row.selected").textContent()).toContain("Ada Park-Lee");
    await page.close();
  });

  it("a finished session opens Call History on the new call with its transcript and details", async () => {
    const AGENT = "Thanks for calling Northwind Repairs.";
    const CUSTOMER = "My dryer stops halfway through.";
    const live = await startFakeLiveSpeech({ key: "dg-views-key", phrases: { Agent: [AGENT], Customer: [CUSTOMER] } });
    const sessionBrowser = await launchChromium([...FAKE_MICROPHONE_ARGS, ...live.chromiumArgs]);
    try {
      const { page, errors } = await sessionPage(sessionBrowser, { get_deepgram_api_key: "dg-views-key" });
      await page.addInitScript(keepCallsInPage, CALL);
      await page.goto(`${site.url}/index.html`);
      await nav(page, "nav-history");
      await page.getByRole("button", { name: /Ada Park/ }).click();
      await page.getByText("Customer · 1 sec").waitFor();

      await nav(page, "nav-dashboard");
      await page.getByRole("button", { name: "Start Duri Vizide" }).click();
      await page.getByRole("button", { name: "Stop Duri Vizide" }).waitFor({ timeout: 20_000 });
      await page.evaluate(() => {
        // The other party speaking: loud 16 kHz batches as the playback capture sends them.
        const batch = new Int16Array(1_600).map((_, i) => (i % 2 ? 8_000 : -8_000));
        const text = btoa(String.fromCharCode(...new Uint8Array(batch.buffer)));
        const emit = (window as unknown as { __emit: (event: string, payload: unknown) => void }).__emit;
        for (let i = 0; i < 4; i += 1) emit("native-customer-pcm", { capture: 1, payload: { pcm: text, position: i * 1_600 } });
      });
      await expect.poll(() => page.evaluate(() => (window as unknown as { __savedTexts: () => string[] }).__savedTexts()), { timeout: 20_000 }).toEqual(
        expect.arrayContaining([AGENT, CUSTOMER]),
      );
      await page.getByRole("button", { name: "Stop Duri Vizide" }).click();
      await page.getByRole("button", { name: "Start Duri Vizide" }).waitFor({ timeout: 20_000 });

      await nav(page, "nav-history");
      const selected = page.locator(".history-mail-row.selected");
      await expect.poll(() => selected.textContent()).toContain(CUSTOMER);
      await expect.poll(() => page.locator(".saved-chat-bubble").allTextContents()).toEqual(
        expect.arrayContaining([expect.stringContaining(AGENT), expect.stringContaining(CUSTOMER)]),
      );
      expect(await page.locator(".call-detail-header h2").textContent()).toBe(CUSTOMER);
      await page.getByRole("button", { name: "Edit call details" }).click();
      expect(await page.getByPlaceholder("Call subject or reason").inputValue()).toBe(CUSTOMER);
      await page.screenshot({ path: `${ARTIFACTS}/call-history-after-session.png`, fullPage: true });
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await sessionBrowser.close();
      await live.close();
    }
  });
});

describe("the setup wizard and the next session", () => {
  it("a Deepgram key saved in the wizard is the key the next session connects with", async () => {
    const live = await startFakeLiveSpeech({ key: "dg-new-key", phrases: { Agent: ["Thanks for calling."] } });
    const sessionBrowser = await launchChromium([...FAKE_MICROPHONE_ARGS, ...live.chromiumArgs]);
    try {
      const { page, errors } = await sessionPage(sessionBrowser, {
        create_call: { ...CALL, id: 9, ended_at: null },
        save_transcript_segment: null,
        finish_call: null,
        diagnose_deepgram: "OK",
      });
      // The keyring: an expired key at start; save_deepgram_api_key replaces it.
      await page.addInitScript(() => {
        type Handler = (args: Record<string, unknown>) => unknown;
        const w = window as unknown as { __fakeCommand: (command: string, handler: Handler) => void };
        let deepgram = "dg-expired-key";
        w.__fakeCommand("get_deepgram_api_key", () => deepgram);
        w.__fakeCommand("save_deepgram_api_key", (args) => void (deepgram = args.apiKey as string));
      });
      await page.goto(`${site.url}/index.html`);
      await nav(page, "nav-settings");
      await page.getByRole("button", { name: /Open Setup Wizard/ }).click();
      await page.getByRole("button", { name: /Optional: Boost speed/ }).click();
      await page.getByLabel("Deepgram API key").fill("dg-new-key");
      await page.getByRole("button", { name: "Verify Deepgram" }).click();
      await page.getByText("Deepgram verified! Multi-speaker diarization & ultra-fast captions are ready.").waitFor();
      await page.getByRole("button", { name: "Close setup wizard" }).click();

      await nav(page, "nav-dashboard");
      await page.getByRole("button", { name: "Start Duri Vizide" }).click();
      await page.getByRole("button", { name: "Stop Duri Vizide" }).waitFor({ timeout: 20_000 });
      await expect.poll(() => live.connections.map((c) => c.protocols[1]), { timeout: 20_000 }).toEqual(["dg-new-key", "dg-new-key"]);
      await page.getByRole("button", { name: "Stop Duri Vizide" }).click();
      await page.getByRole("button", { name: "Start Duri Vizide" }).waitFor({ timeout: 20_000 });
      expect(await page.getByRole("status", { name: "Audio devices" }).textContent()).not.toContain("transcribing");
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await sessionBrowser.close();
      await live.close();
    }
  });
});

/**
 * Runs in the page: the call record commands over a small in-page store, so a
 * session's call is created, filled, finished (its subject from the first
 * Customer line, as the native side does) and listed newest first.
 */
function keepCallsInPage(earlier: typeof CALL) {
  type Segment = { id: number; call_id: number; speaker: string; timestamp_ms: number; text: string };
  type Handler = (args: Record<string, unknown>, scripted: () => unknown) => unknown;
  const w = window as unknown as { __fakeCommand: (command: string, handler: Handler) => void; __savedTexts: () => string[] };
  const calls = [earlier];
  const segments: Segment[] = [];
  w.__savedTexts = () => segments.map((segment) => segment.text);
  w.__fakeCommand("create_call", () => {
    const call = { ...earlier, id: earlier.id + 1, started_at: new Date().toISOString(), ended_at: null as unknown as string, subject: "", contact_name: "", phone_number: "", location: "", source_app: "" };
    calls.unshift(call);
    return call;
  });
  w.__fakeCommand("save_transcript_segment", (args) => {
    segments.push({ id: segments.length + 1, call_id: args.callId as number, speaker: args.speaker as string, timestamp_ms: args.timestampMs as number, text: args.text as string });
    return null;
  });
  w.__fakeCommand("finish_call", (args) => {
    const call = calls.find((c) => c.id === args.callId)!;
    call.ended_at = new Date().toISOString();
    call.subject ||= segments.find((s) => s.call_id === call.id && s.speaker === "Customer")?.text ?? "";
    return null;
  });
  w.__fakeCommand("list_all_calls", () => calls.map((call) => ({ ...call })));
  w.__fakeCommand("list_transcript_segments", (args, scripted) =>
    args.callId === earlier.id ? scripted() : segments.filter((s) => s.call_id === args.callId),
  );
}

describe("Call History with a long history", () => {
  const calls = Array.from({ length: 10_000 }, (_, i) => ({ ...CALL, id: 10_000 - i, contact_name: `Caller ${10_000 - i}`, subject: `Subject ${i}` }));

  it("keeps few rows in the page; Tab walks them in order past the first screen, Enter selects, the end is reachable", async () => {
    const page = await openMain((p) => installFakeBridge(p, "main", { ...replies(), list_all_calls: calls }));
    await nav(page, "nav-history");
    const rows = page.locator(".history-mail-row");
    await rows.first().waitFor();
    expect(await page.getByText("10000 saved").count()).toBe(1);
    expect(await rows.count()).toBeLessThan(60);
    expect(await rows.first().textContent()).toContain("Caller 10000");

    await rows.first().focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press("Tab");
    const focused = page.locator(".history-mail-row:focus");
    expect(await focused.locator("strong").textContent()).toBe("Caller 9960");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Subject 40" }).waitFor();
    expect(await page.locator(".history-mail-row.selected strong").textContent()).toBe("Caller 9960");
    await page.keyboard.press("Shift+Tab");
    expect(await focused.locator("strong").textContent()).toBe("Caller 9961");

    await page.locator(".call-history-list").evaluate((list) => (list.scrollTop = list.scrollHeight));
    await expect.poll(() => rows.last().locator("strong").textContent()).toBe("Caller 1");
    expect(await rows.count()).toBeLessThan(60);
    await page.screenshot({ path: `${ARTIFACTS}/call-history-long.png` });
    await page.close();
  });
});

const hostBuilt = await access(HOST_BINARY).then(
  () => true,
  () => false,
);

describe.skipIf(!hostBuilt)("Call History on velmarind-host", () => {
  it("shows a saved call with its segments, and edited details persist", async () => {
    const host = await startHost();
    try {
      const [company] = (await host.command("list_companies")) as { id: number }[];
      const call = (await host.command("create_call", { companyId: company.id, mode: "call-center" })) as { id: number };
      await host.command("save_transcript_segment", { callId: call.id, speaker: "Customer", timestampMs: 2300, text: "Do you repair dishwashers?" });
      await host.command("save_transcript_segment", { callId: call.id, speaker: "Agent", timestampMs: 6100, text: "Yes, we do, most brands." });
      await host.command("finish_call", { callId: call.id, outcome: "completed" });

      const page = await openMain((p) => relayPageToHost(p, host));
      await nav(page, "nav-history");
      const row = page.locator(".history-mail-row");
      await expect.poll(() => row.count()).toBe(1);
      expect(await row.textContent()).toContain("Do you repair dishwashers?");
      await row.click();
      await page.getByText("Customer · 2 sec").waitFor();
      expect(await page.locator(".saved-chat-bubble").allTextContents()).toEqual([
        "Customer · 2 secDo you repair dishwashers?",
        "Agent · 6 secYes, we do, most brands.",
      ]);
      await page.getByRole("button", { name: "Edit call details" }).click();
      await page.getByPlaceholder("Name if known").fill("Ravi Menon");
      await page.getByPlaceholder("Phone number if known").fill("+1 555 0199");
      // The typing waits in the form while another view is open.
      await nav(page, "nav-settings");
      await page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
      await nav(page, "nav-history");
      expect(await page.getByPlaceholder("Name if known").inputValue()).toBe("Ravi Menon");
      await page.getByRole("button", { name: "Save details" }).click();
      await page.getByText("Call details saved").waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/call-history-host.png`, fullPage: true });
      await page.close();

      const again = await openMain((p) => relayPageToHost(p, host));
      await nav(again, "nav-history");
      await expect.poll(() => again.locator(".history-mail-row").textContent()).toContain("Ravi Menon");
      expect(await again.locator(".history-mail-row").textContent()).toContain("+1 555 0199");
      const stored = (await host.command("list_all_calls")) as { contact_name: string; phone_number: string }[];
      expect(stored[0]).toMatchObject({ contact_name: "Ravi Menon", phone_number: "+1 555 0199" });
      await again.close();
    } finally {
      await host.stop();
    }
  });
});

/** The default 1020 × 760 window, as a new user first sees it. */
async function openFirstRun(storage: Record<string, string>): Promise<Page> {
  const page = await loopbackPage(browser, { viewport: { width: 1020, height: 760 } });
  await installFakeBridge(page, "main", mainWindowReplies({ start_system_audio_capture: { capture: 1 }, stop_system_audio_capture: null }));
  await page.addInitScript((values) => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, storage);
  await page.goto(`${site.url}/index.html`);
  await page.locator("[data-tour=nav-dashboard]").waitFor();
  return page;
}

type Box = { left: number; top: number; right: number; bottom: number };
const boxOf = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((element): Box => {
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return { left, top, right, bottom };
  });

// A new user's first screens: the tour's cards, the setup wizard's key field and
// messages, and where a newly opened view starts.
describe("first run in the default window", () => {
  it("every tour card, Call style's included, stays inside the window with its buttons", async () => {
    const page = await openFirstRun({});
    const steps = Number(/OF (\d+)/u.exec((await page.locator(".tour-card .eyebrow").textContent()) ?? "")?.[1]);
    for (let step = 1; step <= steps; step++) {
      // The card settles after its target is found (60 ms) and its 0.2 s move.
      await page.waitForTimeout(450);
      const card = await boxOf(page, ".tour-card");
      const actions = await boxOf(page, ".tour-actions");
      const title = await page.locator(".tour-card h2").textContent();
      expect({ title, inside: card.top >= 0 && card.left >= 0 && card.bottom <= 760 && card.right <= 1020 }).toEqual({ title, inside: true });
      expect({ title, actions: actions.bottom <= 760 }).toEqual({ title, actions: true });
      if (step < steps) await page.getByRole("button", { name: "Next" }).click();
    }
    await page.close();
  });

  it("the wizard's key field shows its whole placeholder; a failed microphone check stays inside the dialog", async () => {
    const page = await openFirstRun({ kq4_tutorial_disabled: "true" });
    await page.locator("[data-tour=nav-settings]").click();
    await page.getByRole("button", { name: /Open Setup Wizard/ }).click();
    const field = page.getByLabel("Groq API key");
    const room = await field.evaluate((input: HTMLInputElement) => {
      const style = getComputedStyle(input);
      const context = document.createElement("canvas").getContext("2d")!;
      context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const inner = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { inner, needed: context.measureText(input.placeholder).width };
    });
    expect(room.inner).toBeGreaterThanOrEqual(room.needed);

    // Headless Chromium here has no microphone.
    await page.getByRole("button", { name: "Test My Mic & Audio" }).click();
    const message = page.locator(".wizard-feedback.err");
    await message.waitFor();
    expect(await message.textContent()).toMatch(/^! (No microphone was found|Microphone access blocked|The microphone could not be opened)/u);
    const dialog = await boxOf(page, ".wizard-modal");
    const box = await boxOf(page, ".wizard-feedback.err");
    expect(box.left).toBeGreaterThanOrEqual(dialog.left);
    expect(box.right).toBeLessThanOrEqual(dialog.right);
    await page.close();
  });

  it("a view opened from a scrolled view starts at its top", async () => {
    const page = await openFirstRun({ kq4_tutorial_disabled: "true" });
    await page.locator("main.content").evaluate((content) => content.scrollTo({ top: content.scrollHeight }));
    expect(await page.locator("main.content").evaluate((content) => content.scrollTop)).toBeGreaterThan(0);
    await page.locator("[data-tour=nav-coach]").click();
    await page.getByRole("heading", { name: "Answer with confidence." }).waitFor();
    expect(await page.locator("main.content").evaluate((content) => content.scrollTop)).toBe(0);
    await page.close();
  });
});
