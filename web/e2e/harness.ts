// Serves the built page on loopback and opens it in Debian's Chromium with a
// fake desktop bridge injected before any page script.
import { createServer, type Server } from "node:http";
import { mkdtempSync, writeFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from "playwright-core";
import { commandContract, createContractCheck, noteRefusal, type ContractCheck } from "../src/test/nativeContract";

const DIST = resolve(import.meta.dirname, "../dist");
const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

/** Serves web/dist on loopback; `headers` go with every page (e.g. a security policy). */
export async function serveDist(headers: Record<string, string> = {}): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const file = normalize(join(DIST, path === "/" ? "index.html" : path));
    if (!file.startsWith(DIST)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { ...headers, "content-type": MIME[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no address");
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

/** `extraArgs` add browser flags (a fake microphone, a host mapped to a loopback fake). */
export async function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}

/** The shipped content security policy, as the desktop program sends it with every page. */
export async function shippedPolicyHeaders(): Promise<Record<string, string>> {
  const config = JSON.parse(await readFile(resolve(import.meta.dirname, "../../app/app-config.json"), "utf8")) as { security: { csp: string } };
  return { "content-security-policy": config.security.csp };
}

/** Flags that give the page a fake microphone (a steady tone) without asking. */
export const FAKE_MICROPHONE_ARGS = ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"];

/** Flags for a fake microphone that hears silence, so only the other party speaks. */
export function silentMicrophoneArgs(): string[] {
  const path = join(mkdtempSync(join(tmpdir(), "silent-mic-")), "silence.wav");
  const rate = 48_000;
  const data = rate * 2; // one second of 16-bit mono zeros, looped by the browser
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data, 40);
  writeFileSync(path, Buffer.concat([header, Buffer.alloc(data)]));
  return [...FAKE_MICROPHONE_ARGS, `--use-file-for-fake-audio-capture=${path}`];
}

/** Requests to anything but loopback are aborted: tests never reach outside hosts. */
export const NON_LOOPBACK = /^(https?|wss?):\/\/(?!127\.0\.0\.1[:/]|localhost[:/])/;

/** A browser context that can reach loopback only. */
export async function loopbackContext(browser: Browser, options: BrowserContextOptions = {}): Promise<BrowserContext> {
  const context = await browser.newContext(options);
  await context.route(NON_LOOPBACK, (route) => route.abort());
  return context;
}

/** A page in its own loopback-only context; closing the page closes the context. */
export async function loopbackPage(browser: Browser, options: BrowserContextOptions = {}): Promise<Page> {
  const context = await loopbackContext(browser, options);
  const page = await context.newPage();
  page.on("close", () => void context.close());
  return page;
}

/** Replies of the fake bridge: a value, or { error } to reject with that text. */
export type FakeReplies = Record<string, unknown>;

export const READY_COMPANY = { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };

/** What the main window asks for as it opens (one ready company, no key, no calls); `extra` adds or replaces replies. */
export function mainWindowReplies(extra: FakeReplies = {}): FakeReplies {
  return {
    list_companies: [READY_COMPANY],
    get_settings: { ai_provider: "flexible", speech_provider: "flexible", processing_mode: "cloud" },
    get_capture_hidden: false,
    get_api_key: null,
    list_all_calls: [],
    show_coach_window: null,
    hide_coach_window: null,
    ...extra,
  };
}

/** In the page: a test's own reply to a command, given the checked arguments and the scripted reply. */
export type FakeCommand = (args: Record<string, unknown>, scripted: () => unknown) => unknown;

/**
 * Installs window.__native in the page before its scripts run. Every command
 * call is recorded in window.__calls, then checked against the native command
 * contract: a call the dispatcher would refuse is rejected with its text and
 * fails the test (src/test/nativeContract.ts). The reply is the scripted one,
 * or what a handler set in the page with window.__fakeCommand(command, handler)
 * returns. window.__emit(event, payload) delivers an event to the page's
 * listeners. emitTo reaches the pages of the same browser context whose fake
 * carries the target label (as the shell relays events between its windows)
 * and is recorded in window.__emitted. Like the shell's, the bridge is frozen.
 */
export async function installFakeBridge(page: Page, label: "main" | "coach", replies: FakeReplies): Promise<void> {
  await page.exposeFunction("__contractRefused", (text: string) => noteRefusal(text));
  await page.addInitScript({ content: `window.__contractCheck = (${createContractCheck.toString()})(${JSON.stringify(commandContract)});` });
  await page.addInitScript(
    ({ label, replies }) => {
      const listeners = new Map<string, Set<(payload: unknown) => void>>();
      const w = window as unknown as Record<string, unknown>;
      const check = w.__contractCheck as ContractCheck;
      const calls: { command: string; args: unknown }[] = [];
      const emitted: { label: string; event: string; payload: unknown }[] = [];
      const handlers = new Map<string, FakeCommand>();
      w.__calls = calls;
      w.__emitted = emitted;
      w.__fakeCommand = (command: string, handler: FakeCommand) => handlers.set(command, handler);
      const deliver = (event: string, payload: unknown) => {
        for (const handler of listeners.get(event) ?? []) handler(payload);
      };
      w.__emit = deliver;
      const relay = new BroadcastChannel("fake-native-events");
      relay.onmessage = (message: MessageEvent<{ label: string; event: string; payload: unknown }>) => {
        if (message.data.label === label) deliver(message.data.event, message.data.payload);
      };
      const scripted = (command: string) => () => {
        if (!(command in replies)) throw `The fake bridge has no reply for ${command}`;
        const reply = replies[command] as { error?: string } | unknown;
        if (reply && typeof reply === "object" && "error" in (reply as object)) throw (reply as { error: string }).error;
        return reply;
      };
      w.__native = Object.freeze({
        label,
        async invoke(command: string, args: unknown = {}) {
          calls.push({ command, args });
          const refusal = check.refusal(command, args);
          if (refusal !== null) {
            await (w.__contractRefused as (text: string) => Promise<void>)(refusal);
            throw refusal;
          }
          const handler = handlers.get(command);
          return handler ? handler(check.wire(args) as Record<string, unknown>, scripted(command)) : scripted(command)();
        },
        listen(event: string, handler: (payload: unknown) => void) {
          const set = listeners.get(event) ?? new Set();
          set.add(handler);
          listeners.set(event, set);
          return () => set.delete(handler);
        },
        async emitTo(target: string, event: string, payload: unknown) {
          emitted.push({ label: target, event, payload });
          relay.postMessage({ label: target, event, payload });
        },
        startDragging() {},
      });
    },
    { label, replies },
  );
}
