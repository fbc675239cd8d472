// The capture engine in Chromium under the shipped security policy: a fake
// microphone's audio reaches the fake live service as 16 kHz blocks, its
// result comes back onto the dashboard and is saved, and stop closes the stream.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { FAKE_MICROPHONE_ARGS, installFakeBridge, launchChromium, loopbackPage, serveDist, shippedPolicyHeaders } from "./harness";
import { startFakeLiveSpeech, type FakeLiveSpeech } from "./support/fakeLiveSpeech";

const KEY = "dg-test-key";
const READY = { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };
const PHRASE = "Thanks for calling Northwind Repairs.";

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;
let live: FakeLiveSpeech;

beforeAll(async () => {
  live = await startFakeLiveSpeech({ key: KEY, phrases: { Agent: [PHRASE] } });
  site = await serveDist(await shippedPolicyHeaders());
  browser = await launchChromium([...FAKE_MICROPHONE_ARGS, ...live.chromiumArgs]);
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await live?.close();
});

const calls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __calls: { command: string; args: Record<string, unknown> }[] }).__calls);

describe("microphone to the live service", () => {
  it("streams 16 kHz blocks, shows and saves the result, and closes the stream at stop", async () => {
    const page = await loopbackPage(browser, { permissions: ["microphone"] });
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.addInitScript(() => localStorage.setItem("kq4_tutorial_disabled", "true"));
    await installFakeBridge(page, "main", {
      list_companies: [READY],
      get_settings: { ai_provider: "flexible", speech_provider: "flexible", processing_mode: "cloud" },
      get_capture_hidden: false,
      get_api_key: null,
      list_all_calls: [],
      show_coach_window: null,
      hide_coach_window: null,
      get_deepgram_api_key: KEY,
      diagnose_deepgram: "OK",
      local_asr_model_installed: false,
      create_call: { id: 3 },
      finish_call: null,
      save_transcript_segment: null,
      start_system_audio_capture: null,
      stop_system_audio_capture: null,
      stop_local_transcription: null,
    });
    await page.goto(`${site.url}/index.html`);
    await page.getByRole("button", { name: "Start Duri Vizide" }).click();

    await expect.poll(() => live.connections.find((c) => c.speaker === "Agent")?.frames.length ?? 0, { timeout: 20_000 }).toBeGreaterThanOrEqual(4);
    const agent = live.connections.find((c) => c.speaker === "Agent")!;
    expect(agent.protocols).toEqual(["token", KEY]);
    expect(agent.query.get("sample_rate")).toBe("16000");
    expect(agent.query.get("encoding")).toBe("linear16");
    // 4,096 samples of 16-bit PCM per block: the context runs at 16 kHz, nothing dropped or padded.
    expect(new Set(agent.frames)).toEqual(new Set([8_192]));

    await page.getByRole("button", { name: "Show live content here" }).click();
    await expect.poll(() => page.getByText(PHRASE).count(), { timeout: 20_000 }).toBeGreaterThan(0);
    await expect
      .poll(async () => (await calls(page)).filter((c) => c.command === "save_transcript_segment").map((c) => [c.args.callId, c.args.speaker, c.args.text]))
      .toEqual([[3, "Agent", PHRASE]]);

    await page.getByRole("button", { name: "Stop Duri Vizide" }).click();
    await expect.poll(async () => (await calls(page)).some((c) => c.command === "finish_call")).toBe(true);
    expect(agent.texts).toContain(JSON.stringify({ type: "CloseStream" }));
    expect(errors).toEqual([]);
    await page.close();
  });
});
