// The capture engine in Chromium under the shipped security policy: a fake
// microphone's audio reaches the fake live service as 16 kHz blocks, its
// result comes back onto the dashboard and is saved, and stop closes the stream;
// what each side says just before Stop is saved once into that call, not the next.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { FAKE_MICROPHONE_ARGS, installFakeBridge, launchChromium, loopbackPage, mainWindowReplies, serveDist, shippedPolicyHeaders } from "./harness";
import { resultMessage, startFakeLiveSpeech, type FakeLiveSpeech } from "./support/fakeLiveSpeech";

const KEY = "dg-test-key";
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

const BRIDGE = mainWindowReplies({
  get_deepgram_api_key: KEY,
  diagnose_deepgram: "OK",
  local_asr_model_installed: false,
  create_call: { id: 3 },
  finish_call: null,
  save_transcript_segment: null,
  start_system_audio_capture: { capture: 1 },
  stop_system_audio_capture: null,
  stop_local_transcription: null,
});

/** The main window on a fresh page with the fake bridge; page errors are collected. */
async function openMainWindow(from: Browser): Promise<{ page: Page; errors: string[] }> {
  const page = await loopbackPage(from, { permissions: ["microphone"] });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(() => localStorage.setItem("kq4_tutorial_disabled", "true"));
  await installFakeBridge(page, "main", BRIDGE);
  await page.goto(`${site.url}/index.html`);
  return { page, errors };
}

const calls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __calls: { command: string; args: Record<string, unknown> }[] }).__calls);

describe("microphone to the live service", () => {
  it("streams 16 kHz blocks, shows and saves the result, and closes the stream at stop", async () => {
    const { page, errors } = await openMainWindow(browser);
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

describe("the last sentences at Stop", () => {
  const CUSTOMER_LAST = "Can you send the invoice again?";
  const AGENT_LAST = "Yes, I will email it tonight.";
  let quiet: FakeLiveSpeech;
  let quietBrowser: Browser;

  beforeAll(async () => {
    quiet = await startFakeLiveSpeech({ key: KEY });
    quietBrowser = await launchChromium([...FAKE_MICROPHONE_ARGS, ...quiet.chromiumArgs]);
  });

  afterAll(async () => {
    await quietBrowser?.close();
    await quiet?.close();
  });

  it("saves a sentence of each side said just before Stop once into that call, and nothing of it in the next", async () => {
    const { page, errors } = await openMainWindow(quietBrowser);
    // Each session gets its own call record: 3, then 4.
    await page.evaluate(() => {
      const fakeCommand = (window as unknown as { __fakeCommand: (command: string, handler: () => unknown) => void }).__fakeCommand;
      let next = 3;
      fakeCommand("create_call", () => ({ id: next++ }));
    });
    const speakers = () => quiet.connections.map((c) => c.speaker).sort();

    await page.getByRole("button", { name: "Start Duri Vizide" }).click();
    await expect.poll(speakers, { timeout: 20_000 }).toEqual(["Agent", "Customer"]);
    await page.getByRole("button", { name: "Stop Duri Vizide" }).waitFor({ timeout: 20_000 });
    const [agent, customer] = (["Agent", "Customer"] as const).map((speaker) => quiet.connections.find((c) => c.speaker === speaker)!);
    customer.send(resultMessage(CUSTOMER_LAST, { isFinal: true, speechFinal: true, speaker: 0 }));
    agent.send(resultMessage(AGENT_LAST, { isFinal: true, speechFinal: true }));
    await page.waitForTimeout(150);
    await page.getByRole("button", { name: "Stop Duri Vizide" }).click();
    await expect.poll(async () => (await calls(page)).some((c) => c.command === "finish_call"), { timeout: 20_000 }).toBe(true);

    const saves = async () =>
      (await calls(page)).filter((c) => c.command === "save_transcript_segment").map((c) => [c.args.callId, c.args.speaker, c.args.text]);
    await expect.poll(saves).toEqual([
      [3, "Customer", CUSTOMER_LAST],
      [3, "Agent", AGENT_LAST],
    ]);

    await page.getByRole("button", { name: "Start Duri Vizide" }).click();
    await expect.poll(() => quiet.connections.length, { timeout: 20_000 }).toBe(4);
    await page.getByRole("button", { name: "Show live content here" }).click();
    await page.waitForTimeout(2_000);
    expect(await saves()).toHaveLength(2);
    expect((await calls(page)).filter((c) => c.command === "create_call")).toHaveLength(2);
    for (const text of [CUSTOMER_LAST, AGENT_LAST]) expect(await page.getByText(text).count()).toBe(0);
    await page.getByRole("button", { name: "Stop Duri Vizide" }).click();
    await expect.poll(async () => (await calls(page)).filter((c) => c.command === "finish_call").map((c) => c.args.callId), { timeout: 20_000 }).toEqual([3, 4]);
    expect(errors).toEqual([]);
    await page.close();
  });
});
