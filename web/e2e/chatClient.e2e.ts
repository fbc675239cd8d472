// The chat-completions client in Chromium against the scripted server on
// another loopback origin: what the page can read of a cross-origin answer
// (retry-after only when exposed) is what the retry rules see.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { answer, rateLimited, startFakeChatServer, type FakeChatServer } from "./fakeChatServer";
import { launchChromium, loopbackPage } from "./harness";

const CLIENT = resolve(import.meta.dirname, "../src/suggest/completion.ts");

const CLIENT_PAGE = `<!doctype html><title>client</title>
<script type="module">import * as client from "/completion.js"; window.client = client;</script>`;

let browser: Browser;
let chat: FakeChatServer;
let pageServer: Server;
let pageUrl = "";
let bundleDir = "";

/** Serves a blank page and the client as one module, from an origin of its own. */
async function servePage(bundle: string): Promise<void> {
  pageServer = createServer((req, res) => {
    if (req.url === "/completion.js") res.writeHead(200, { "content-type": "text/javascript" }).end(bundle);
    else res.writeHead(200, { "content-type": "text/html" }).end(CLIENT_PAGE);
  });
  await new Promise<void>((ok) => pageServer.listen(0, "127.0.0.1", ok));
  const address = pageServer.address();
  if (!address || typeof address === "string") throw new Error("no address");
  pageUrl = `http://127.0.0.1:${address.port}`;
}

beforeAll(async () => {
  bundleDir = await mkdtemp(join(tmpdir(), "chat-client-"));
  await build({
    configFile: false,
    logLevel: "silent",
    build: { outDir: bundleDir, emptyOutDir: true, minify: false, lib: { entry: CLIENT, formats: ["es"], fileName: () => "completion.js" } },
  });
  await servePage(await readFile(join(bundleDir, "completion.js"), "utf8"));
  chat = await startFakeChatServer();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await chat?.close();
  await new Promise((done) => (pageServer ? pageServer.close(done) : done(undefined)));
  if (bundleDir) await rm(bundleDir, { recursive: true, force: true });
});

async function clientPage(): Promise<Page> {
  const page = await loopbackPage(browser);
  await page.goto(pageUrl);
  await page.waitForFunction(() => (window as unknown as Record<string, unknown>).client !== undefined);
  return page;
}

interface Run {
  endpoint: string;
  model: string;
  key?: string;
  live?: boolean;
}

/** Starts obtainCompletion in the page; the result lands in window.result, statuses in window.statuses. */
async function start(page: Page, run: Run): Promise<void> {
  await page.evaluate((run) => {
    const w = window as unknown as Record<string, any>;
    w.result = undefined;
    w.statuses = [];
    w.client
      .obtainCompletion({
        connection: { endpoint: run.endpoint, model: run.model, key: run.key ?? "" },
        system: "SYS",
        user: "USER",
        live: run.live ?? false,
        onStatus: (text: string) => w.statuses.push(text),
      })
      .then((result: unknown) => (w.result = result));
  }, run);
}

async function result(page: Page): Promise<{ result: unknown; statuses: string[] }> {
  await page.waitForFunction(() => (window as unknown as Record<string, unknown>).result !== undefined, undefined, { timeout: 20_000 });
  return page.evaluate(() => {
    const w = window as unknown as Record<string, any>;
    return { result: w.result, statuses: w.statuses };
  });
}

describe("chat-completions client in the browser", () => {
  it("a 429 whose retry-after is exposed is retried once after the wait", async () => {
    chat.exposeRetryAfter = true;
    chat.script([rateLimited("slow down", { "retry-after": "1" }), answer("Hello from the retry.")]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3", key: "sk-test" });
    expect(await result(page)).toEqual({
      result: { kind: "answer", text: "Hello from the retry.", model: "llama3" },
      statuses: ["Provider rate limit — retrying automatically in 2s…"],
    });
    expect(chat.requests.map((r) => [r.model, r.authorization])).toEqual([
      ["llama3", "Bearer sk-test"],
      ["llama3", "Bearer sk-test"],
    ]);
    await page.close();
  });

  it("an unexposed retry-after is not readable cross-origin: no hint, no retry", async () => {
    chat.exposeRetryAfter = false;
    chat.script([rateLimited("slow down", { "retry-after": "1" }), answer("never")]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3" });
    expect((await result(page)).result).toEqual({ kind: "failed", error: "AI endpoint returned HTTP 429: slow down" });
    expect(chat.requests).toHaveLength(1);
    chat.exposeRetryAfter = true;
    await page.close();
  });

  it("a hint in the message wins over the header, and a chain of 429s retries the configured model", async () => {
    chat.script([rateLimited("Please try again in 450ms", { "retry-after": "30" }), answer("ok")]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3" });
    expect((await result(page)).statuses).toEqual(["Provider rate limit — retrying automatically in 2s…"]);
    expect(chat.requests).toHaveLength(2);
    await page.close();
  });

  it("a Groq chain of three 429s (2 s, 0.8 s, none) waits once and retries the configured model", async () => {
    // The fake answers any path; one that names the Groq host turns the fallback models on.
    const groq = chat.url.replace("/v1/", "/api.groq.com/openai/v1/");
    chat.script([rateLimited("try again in 2s"), rateLimited("try again in 0.8s"), rateLimited("busy"), answer("Done.")]);
    const page = await clientPage();
    await start(page, { endpoint: groq, model: "openai/gpt-oss-20b" });
    expect(await result(page)).toEqual({
      result: { kind: "answer", text: "Done.", model: "openai/gpt-oss-20b" },
      statuses: ["Provider rate limit — retrying automatically in 2s…"],
    });
    expect(chat.requests.map((r) => r.model)).toEqual(["openai/gpt-oss-20b", "openai/gpt-oss-120b", "qwen/qwen3.8-27b", "openai/gpt-oss-20b"]);
    expect(chat.requests[0].body).toMatchObject({ temperature: 1, max_completion_tokens: 650, reasoning_effort: "low" });
    await page.close();
  });

  it("hints above 8.5 s give up at once", async () => {
    chat.script([rateLimited("try again in 12s")]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3" });
    expect((await result(page)).result).toEqual({ kind: "failed", error: "AI endpoint returned HTTP 429: try again in 12s" });
    await page.close();
  });

  it.each<[number, string]>([
    [401, "Invalid API Key"],
    [500, "Internal error"],
  ])("HTTP %s on the configured model is reported after one request", async (status, message) => {
    chat.script([{ status, body: { error: { message } } }]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3" });
    expect((await result(page)).result).toEqual({ kind: "failed", error: `AI endpoint returned HTTP ${status}: ${message}` });
    expect(chat.requests).toHaveLength(1);
    await page.close();
  });

  it("no key: the request carries no Authorization header", async () => {
    chat.script([answer("<think>plan</think>Fine.")]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3", key: "  " });
    expect((await result(page)).result).toEqual({ kind: "answer", text: "Fine.", model: "llama3" });
    expect(chat.requests[0].authorization).toBeUndefined();
    expect(chat.requests[0].body).toMatchObject({ model: "llama3", temperature: 0.25, max_completion_tokens: 480 });
    await page.close();
  });

  it("a hanging endpoint times out after 30 s with the time-out text", async () => {
    chat.script([{ status: 0, hang: true }]);
    const page = await clientPage();
    await page.clock.install();
    await start(page, { endpoint: chat.url, model: "llama3" });
    await expect.poll(() => chat.requests.length).toBe(1);
    await page.clock.fastForward(30_000);
    expect((await result(page)).result).toEqual({
      kind: "failed",
      error: "The AI request timed out after 30 seconds. Check your internet connection and AI provider status.",
    });
    await page.close();
  });

  it("aborting the live request ends it silently and closes the connection", async () => {
    chat.script([{ status: 0, hang: true }]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3", live: true });
    await expect.poll(() => chat.requests.length).toBe(1);
    await page.evaluate(() => (window as unknown as Record<string, any>).client.abortLiveRequest());
    expect((await result(page)).result).toEqual({ kind: "silent" });
    await expect.poll(() => chat.requests[0].aborted).toBe(true);
    await page.close();
  });

  it("aborting during a rate-limit wait sends nothing more", async () => {
    chat.script([rateLimited("try again in 3s"), answer("too late")]);
    const page = await clientPage();
    await start(page, { endpoint: chat.url, model: "llama3", live: true });
    await page.waitForFunction(() => ((window as unknown as Record<string, any>).statuses as string[]).length > 0);
    await page.evaluate(() => (window as unknown as Record<string, any>).client.abortLiveRequest());
    expect((await result(page)).result).toEqual({ kind: "silent" });
    await new Promise((done) => setTimeout(done, 3_700));
    expect(chat.requests).toHaveLength(1);
    await page.close();
  });
});
