// One live turn along the whole road: a spoken customer question played into a
// private PulseAudio sink → the host's playback capture → the page → the live
// service (or, when it refuses, the on-device recognizer) → turn detection →
// the chat server → the reply on the dashboard and in the floating window →
// the call and its segments in the host's database and in Call History.
//
// The fake live service keeps the PCM it receives; the test proves it is the
// played question by cross-correlating it with the speech resampled to 16 kHz.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, cpSync } from "node:fs";
import { createHash } from "node:crypto";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { answer, startFakeChatServer, type FakeChatServer } from "./fakeChatServer";
import { installFakeBridge, launchChromium, serveDist, shippedPolicyHeaders, silentMicrophoneArgs } from "./harness";
import { resultMessage, startFakeLiveSpeech, type FakeLiveSpeech, type Speaker } from "./support/fakeLiveSpeech";
import { HOST_BINARY, startHost, startRelayedSession, type HostProcess } from "./support/hostRelay";
import { havePulse, startPrivatePulse, type PrivatePulse } from "./support/privatePulse";
import { pcm16, bestAlignment, readWav, resampleTo16k } from "./support/speechMatch";

const KEY = "dg-live-turn-key";
const QUESTION = "What is the price of the premium plan?";
const REPLY = "The premium plan costs forty dollars a month, billed yearly.";
const MODEL = "turn-model";
const LOCAL_MODEL_PORT = 11434;
/** Same waveform up to gain and resampling; wrong rate, byte order or mix scores near zero. */
const SAME_SPEECH = 0.8;

const TINY_MODEL = resolve(import.meta.dirname, "../../build/tests/integration/local_asr/tiny-model");
const MODEL_NAME = "sherpa-onnx-streaming-zipformer-en-2023-06-26";

const ready = existsSync(HOST_BINARY) && havePulse();

let site: Awaited<ReturnType<typeof serveDist>>;
let pulse: PrivatePulse;
let chat: FakeChatServer;
let question = "";

beforeAll(async () => {
  if (!ready) return;
  pulse = await startPrivatePulse();
  // The page's security policy admits a chat server on loopback only at the local-model port.
  chat = await startFakeChatServer(LOCAL_MODEL_PORT);
  site = await serveDist(await shippedPolicyHeaders());
  question = await pulse.speech(QUESTION);
});

afterAll(async () => {
  await site?.close();
  await chat?.close();
  pulse?.stop();
});

/** A data folder holding the generated tiny recognizer as an installed, verified model. */
function dataFolderWithTinyModel(): string {
  const data = mkdtempSync(join(tmpdir(), "velmarind-turn-"));
  const folder = join(data, "models", MODEL_NAME);
  mkdirSync(join(data, "models"), { recursive: true, mode: 0o700 });
  cpSync(TINY_MODEL, folder, { recursive: true });
  const files = readdirSync(folder).map((name) => {
    const bytes = readFileSync(join(folder, name));
    return { name, size: statSync(join(folder, name)).size, sha256: createHash("sha256").update(bytes).digest("hex") };
  });
  writeFileSync(join(folder, "verified-model.json"), `${JSON.stringify({ files })}\n`);
  return data;
}

async function prepareCompany(host: HostProcess, speechKey: string): Promise<number> {
  await host.command("save_deepgram_api_key", { apiKey: speechKey });
  await host.command("save_api_key", { apiKey: "chat-key" });
  const [company] = await host.command<{ id: number }[]>("list_companies");
  await host.command("update_company", { id: company.id, name: "Northwind Plans", description: "Subscription plans for home appliance cover." });
  return company.id;
}

/** The floating window's page beside the main window (same origin, same storage). */
async function openCoach(main: Page): Promise<Page> {
  const coach = await main.context().newPage();
  await installFakeBridge(coach, "coach", { set_always_on_top: true, hide_coach_window: null });
  await coach.goto(main.url().replace(/index\.html.*$/u, "index.html?window=coach"));
  await coach.locator(".coach-window").waitFor();
  return coach;
}

/** Plays the question until the chat server is asked (a monitor's first data comes a moment after it connects). */
async function askUntilRequested(page: Page): Promise<void> {
  for (let i = 0; i < 6 && chat.requests.length === 0; i += 1) {
    await pulse.play(question);
    await expect.poll(() => chat.requests.length, { timeout: 8_000 }).toBeGreaterThan(0).catch(() => {});
  }
  // On failure the dashboard's text tells how far the turn came.
  expect(chat.requests.length, await page.locator("main").innerText()).toBeGreaterThan(0);
}

/** Checks the reply on both windows, stops, and checks the saved call; returns its segments. */
async function finishTurn(page: Page, coach: Page, companyId: number, host: HostProcess): Promise<{ speaker: string; text: string }[]> {
  await expect.poll(() => page.getByText(REPLY).count(), { timeout: 30_000 }).toBeGreaterThan(0);
  await expect.poll(() => coach.locator(".coach-window").getByText(REPLY).count(), { timeout: 30_000 }).toBeGreaterThan(0);
  await page.getByRole("button", { name: "Stop Duri Vizide" }).click();
  await page.getByRole("button", { name: "Start Duri Vizide" }).waitFor({ timeout: 30_000 });
  const calls = await host.command<{ id: number; ended_at: string | null }[]>("list_calls", { companyId });
  expect(calls).toHaveLength(1);
  expect(calls[0].ended_at).not.toBeNull();
  await page.getByRole("button", { name: "Call History" }).click();
  await expect.poll(() => page.locator(".history-mail-row").count(), { timeout: 20_000 }).toBe(1);
  return host.command<{ speaker: string; text: string }[]>("list_transcript_segments", { callId: calls[0].id });
}

interface Turn {
  host: HostProcess;
  companyId: number;
  page: Page;
  coach: Page;
  errors: string[];
}

/**
 * Runs `body` with a host (settings as `--set`), a browser sending
 * wss://api.deepgram.com to `live`, and both windows open on a running session;
 * everything is stopped afterwards.
 */
async function withTurn(live: FakeLiveSpeech, settings: Record<string, string>, body: (turn: Turn) => Promise<void>): Promise<void> {
  const host = await startHost({ speech_api_base: live.httpBase, ...settings }, pulse.env);
  const browser = await launchChromium([...silentMicrophoneArgs(), ...live.chromiumArgs]);
  try {
    const companyId = await prepareCompany(host, KEY);
    chat.script([answer(REPLY), answer(REPLY), answer(REPLY)]);
    const { page, errors } = await startRelayedSession(browser, site.url, host, { endpoint: chat.url, model: MODEL });
    await body({ host, companyId, page, coach: await openCoach(page), errors });
  } finally {
    await browser.close();
    await host.stop();
    await live.close();
  }
}

/**
 * Waits for both speakers' connections; the function it gives sends a result
 * of a speaker (a final unless told), timed at the end of the audio its
 * connection has received.
 */
async function scriptedSpeech(live: FakeLiveSpeech): Promise<(speaker: Speaker, text: string, isFinal?: boolean) => void> {
  const connection = (speaker: Speaker) => live.connections.find((c) => c.speaker === speaker);
  await expect.poll(() => [connection("Agent"), connection("Customer")].every(Boolean), { timeout: 30_000 }).toBe(true);
  return (speaker, text, isFinal = true) => {
    const target = connection(speaker)!;
    const at = target.frames.reduce((sum, bytes) => sum + bytes, 0) / 32_000;
    target.send(resultMessage(text, { isFinal, speechFinal: isFinal, start: Math.max(0, at - 1), end: at, speaker: speaker === "Customer" ? 0 : undefined }));
  };
}

function lastRequestText(): string {
  const request = chat.requests[chat.requests.length - 1];
  return JSON.stringify(request.body.messages);
}

describe.skipIf(!ready)("one live turn, full stack", () => {
  it("the played question reaches the live service intact, and its reply reaches both windows and the history", async () => {
    const live = await startFakeLiveSpeech({ key: KEY, phrases: { Customer: [QUESTION] } });
    await withTurn(live, {}, async ({ host, companyId, page, coach, errors }) => {
      // The capture hears the sink once the Customer stream carries audio (silence too): the question then reaches it whole.
      await expect.poll(() => live.connections.find((c) => c.speaker === "Customer")?.frames.length ?? 0, { timeout: 30_000 }).toBeGreaterThan(0);
      await askUntilRequested(page);
      const customer = live.connections.find((c) => c.speaker === "Customer")!;
      const final = customer.finals.at(-1)!;
      expect(final.text).toBe(QUESTION);
      console.log(`live turn: ${chat.requests[0].at - final.at} ms from the question's last final to the chat request`);
      expect(chat.requests[0].model).toBe(MODEL);
      expect(chat.requests[0].authorization).toBe("Bearer chat-key");
      expect(lastRequestText()).toContain("price of the premium plan");

      const segments = await finishTurn(page, coach, companyId, host);
      expect(segments.map((s) => [s.speaker, s.text])).toContainEqual(["Customer", QUESTION]);
      expect(errors).toEqual([]);

      // The proof: what reached the service is the played speech, and a mangled copy is not.
      const { rate, samples } = readWav(question);
      const reference = resampleTo16k(samples, rate);
      const received = pcm16(customer.audio);
      const match = bestAlignment(received, reference);
      const swapped = bestAlignment(pcm16(customer.audio.map((frame) => Buffer.from(frame).swap16())), reference);
      console.log(`live turn: speech match ${match.score.toFixed(3)} at ${match.offsetSeconds.toFixed(2)} s; byte-swapped ${swapped.score.toFixed(3)}`);
      expect(match.score).toBeGreaterThan(SAME_SPEECH);
      expect(swapped.score).toBeLessThan(SAME_SPEECH / 2);
    });
  }, 180_000);

  it("a scripted conversation: the other party's acknowledgement between two pieces of the answer asks nothing again", async () => {
    const live = await startFakeLiveSpeech({ key: KEY });
    await withTurn(live, {}, async ({ page, coach, errors }) => {
      const say = await scriptedSpeech(live);
      const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

      say("Customer", QUESTION);
      await expect.poll(() => chat.requests.length, { timeout: 10_000 }).toBe(1);
      await expect.poll(() => page.getByText(REPLY).count(), { timeout: 10_000 }).toBeGreaterThan(0);
      say("Agent", "It is forty dollars");
      await pause(300);
      say("Customer", "Okay.");
      await pause(1_500);
      say("Agent", "each month, billed once a year.");
      // Longer than the echo recheck and the open-turn wait together.
      await pause(3_000);

      expect(chat.requests).toHaveLength(1);
      expect(await page.getByText(REPLY).count()).toBeGreaterThan(0);
      expect(await page.getByText("Preparing a response to the customer…").count()).toBe(0);
      await expect.poll(() => coach.locator(".coach-window").getByText(REPLY).count(), { timeout: 5_000 }).toBeGreaterThan(0);
      const transcript = await page.locator("main").innerText();
      expect(transcript).toContain("Okay.");
      expect(transcript).toContain("billed once a year");
      expect(errors).toEqual([]);
    });
  }, 180_000);

  it("a scripted conversation: the other party's \"Okay.\" interrupts the reply in flight, and the question still gets its reply", async () => {
    const live = await startFakeLiveSpeech({ key: KEY });
    await withTurn(live, {}, async ({ page, coach, errors }) => {
      // The first request hangs until the page gives it up; the question asked again is answered.
      chat.script([{ status: 200, hang: true }, answer(REPLY)]);
      const say = await scriptedSpeech(live);
      const placeholder = "Preparing a response to the customer…";

      say("Customer", QUESTION);
      await expect.poll(() => chat.requests.length, { timeout: 10_000 }).toBe(1);
      await expect.poll(() => coach.locator(".coach-window").getByText(placeholder).count(), { timeout: 10_000 }).toBeGreaterThan(0);
      say("Agent", "Sure, one moment.");
      say("Customer", "Okay", false);
      await expect.poll(() => chat.requests[0].aborted, { timeout: 10_000 }).toBe(true);
      say("Customer", "Okay.");

      await expect.poll(() => chat.requests.length, { timeout: 10_000 }).toBe(2);
      expect(chat.requests[1].body.messages).toEqual(chat.requests[0].body.messages);
      await expect.poll(() => page.getByText(REPLY).count(), { timeout: 10_000 }).toBeGreaterThan(0);
      await expect.poll(() => coach.locator(".coach-window").getByText(REPLY).count(), { timeout: 5_000 }).toBeGreaterThan(0);
      expect(await page.getByText(placeholder).count()).toBe(0);
      // Asked again once: nothing more follows.
      await new Promise((done) => setTimeout(done, 3_000));
      expect(chat.requests).toHaveLength(2);
      expect(await page.locator("main").innerText()).toContain("Okay.");
      expect(errors).toEqual([]);
    });
  }, 180_000);

  it("with the live service refusing, the on-device recognizer carries the turn to the chat server", async () => {
    // The saved key is not the one the fake accepts: every upgrade is answered 401.
    const live = await startFakeLiveSpeech({ key: "another-key" });
    const data = dataFolderWithTinyModel();
    const finals: number[] = [];
    try {
      await withTurn(live, { data_folder: data }, async ({ host, companyId, page, coach, errors }) => {
        host.onEvent(({ event, payload }) => {
          const caption = payload as { speaker?: string; isFinal?: boolean };
          if (event === "streaming-transcript-update" && caption.speaker === "Customer" && caption.isFinal) finals.push(Date.now());
        });
        expect(live.connections).toEqual([]);

        await askUntilRequested(page);
        const lastFinal = finals.filter((at) => at <= chat.requests[0].at).at(-1);
        console.log(`on-device turn: ${lastFinal === undefined ? "?" : chat.requests[0].at - lastFinal} ms from the question's last final to the chat request`);
        // The tiny model hears loud frames as "x": the query is whatever it made of the question.
        expect(lastRequestText()).toMatch(/"content":"x+"/u);

        const segments = await finishTurn(page, coach, companyId, host);
        expect(segments.some((s) => s.speaker === "Customer" && /^x+$/u.test(s.text))).toBe(true);
        expect(errors).toEqual([]);
      });
    } finally {
      rmSync(data, { recursive: true, force: true });
    }
  }, 180_000);
});
