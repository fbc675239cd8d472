// @vitest-environment node
// The page's own cost per second of two-speaker audio in Chromium: decimation
// of the microphone (48 kHz context), base64 of both speakers, routing and the
// socket send to the fake live service. Prints milliseconds per audio second.
import { resolve } from "node:path";
import { afterAll, beforeAll, bench, describe } from "vitest";
import type { Browser, Page } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";
import { launchChromium } from "../e2e/harness";
import { startFakeLiveSpeech, type FakeLiveSpeech } from "../e2e/support/fakeLiveSpeech";

const AUDIO_SECONDS = 200;

let live: FakeLiveSpeech;
let server: ViteDevServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  live = await startFakeLiveSpeech({ key: "dg-bench-key" });
  server = await createServer({ root: resolve(import.meta.dirname, ".."), logLevel: "silent", server: { host: "127.0.0.1", port: 0, strictPort: false } });
  await server.listen();
  browser = await launchChromium(live.chromiumArgs);
  page = await browser.newPage();
  await page.goto(`${server.resolvedUrls!.local[0]}bench/captureCost.html`);
  await page.waitForFunction(() => "captureBench" in window);
  await page.evaluate(() => window.captureBench.start());
  await page.evaluate(() => window.captureBench.feed(30));
  const ms = await page.evaluate((seconds) => window.captureBench.feed(seconds), AUDIO_SECONDS);
  console.log(`capture path in Chromium: ${(ms / AUDIO_SECONDS).toFixed(3)} ms main-thread time per second of two-speaker audio (${AUDIO_SECONDS} s fed)`);
}, 120_000);

afterAll(async () => {
  await page?.evaluate(() => window.captureBench.stop()).catch(() => {});
  await browser?.close();
  await server?.close();
  await live?.close();
});

describe("capture path in Chromium", () => {
  bench("ten seconds of both speakers", async () => {
    await page.evaluate(() => window.captureBench.feed(10));
  }, { iterations: 20 });
});
