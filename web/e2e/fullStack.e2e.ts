// The whole road of the other party's voice: espeak-ng speech played into a
// private PulseAudio sink → the host's playback capture → native-customer-pcm →
// the page → the fake live service → the transcript on screen → segments in the
// host's database, read back with list_transcript_segments.
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { FAKE_MICROPHONE_ARGS, launchChromium, serveDist, shippedPolicyHeaders } from "./harness";
import { startFakeLiveSpeech, type FakeLiveSpeech } from "./support/fakeLiveSpeech";
import { HOST_BINARY, startHost, startRelayedSession, type HostProcess } from "./support/hostRelay";
import { havePulse, startPrivatePulse, type PrivatePulse } from "./support/privatePulse";

const KEY = "dg-full-stack-key";
const SPOKEN = "Hello, I would like to check the warranty on my washing machine.";

const ready = existsSync(HOST_BINARY) && havePulse();

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;
let live: FakeLiveSpeech;
let pulse: PrivatePulse;
let host: HostProcess;

beforeAll(async () => {
  if (!ready) return;
  pulse = await startPrivatePulse();
  live = await startFakeLiveSpeech({ key: KEY, phrases: { Customer: [SPOKEN] } });
  host = await startHost({ speech_api_base: live.httpBase }, pulse.env);
  site = await serveDist(await shippedPolicyHeaders());
  browser = await launchChromium([...FAKE_MICROPHONE_ARGS, ...live.chromiumArgs]);
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await host?.stop();
  await live?.close();
  pulse?.stop();
});

describe.skipIf(!ready)("full stack with velmarind-host", () => {
  it("transcribes the computer's playback and saves it with the call", async () => {
    await host.command("save_deepgram_api_key", { apiKey: KEY });
    const [company] = await host.command<{ id: number }[]>("list_companies");
    await host.command("update_company", { id: company.id, name: "Northwind Repairs", description: "Appliance repair for homes and small offices." });

    const { page, errors } = await startRelayedSession(browser, site.url, host);

    const speech = await pulse.speech(SPOKEN);
    // A monitor source delivers its first data a moment after connecting: play until heard.
    const shown = () => page.getByText(SPOKEN).count();
    for (let i = 0; i < 6 && (await shown()) === 0; i += 1) await pulse.play(speech);
    await expect.poll(shown, { timeout: 20_000 }).toBeGreaterThan(0);

    const customer = live.connections.find((c) => c.speaker === "Customer")!;
    expect(customer.query.get("diarize")).toBe("true");
    // One binary frame per native-customer-pcm event: 1,600 samples of 16-bit PCM.
    expect(customer.frames.filter((size) => size !== 3_200)).toEqual([]);

    await page.getByRole("button", { name: "Stop Duri Vizide" }).click();
    await page.getByRole("button", { name: "Start Duri Vizide" }).waitFor({ timeout: 20_000 });
    const calls = await host.command<{ id: number; ended_at: string | null }[]>("list_calls", { companyId: company.id });
    expect(calls).toHaveLength(1);
    expect(calls[0].ended_at).not.toBeNull();
    const segments = await host.command<{ speaker: string; text: string }[]>("list_transcript_segments", { callId: calls[0].id });
    expect(segments.map((s) => [s.speaker, s.text])).toContainEqual(["Customer", SPOKEN]);
    expect(errors).toEqual([]);
    await page.close();
  });
});
