// The page relayed to `velmarind-host`: the host runs the real core (store,
// keyring, playback capture, recognizer) in a private keyring session, and
// the page's window.__native forwards commands to it and receives its events.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { resolve } from "node:path";
import { createInterface } from "node:readline";
import type { Browser, Page } from "playwright-core";
import { AI_ENDPOINT_KEY, AI_MODEL_KEY, TUTORIAL_DISABLED_KEY } from "../../src/platform/storageKeys";
import { loopbackPage } from "../harness";

const ROOT = resolve(import.meta.dirname, "../../..");
export const HOST_BINARY = process.env.VELMARIND_HOST ?? resolve(ROOT, "build/velmarind-host");
const IN_KEYRING = resolve(ROOT, "tests/integration/keyring/run_in_keyring.sh");

interface HostEvent {
  event: string;
  payload: unknown;
  target: string;
}

export interface HostProcess {
  /** Resolves with the reply, rejects with the error text. */
  command<T = unknown>(cmd: string, args?: object, window?: string): Promise<T>;
  onEvent(handler: (event: HostEvent) => void): () => void;
  stop(): Promise<void>;
}

/** `settings` are `--set NAME=VALUE` overrides; `env` is added to the host's environment. */
export async function startHost(settings: Record<string, string> = {}, env: Record<string, string> = {}): Promise<HostProcess> {
  const args = [HOST_BINARY, ...Object.entries(settings).flatMap(([name, value]) => ["--set", `${name}=${value}`])];
  const child: ChildProcessWithoutNullStreams = spawn(IN_KEYRING, args, { env: { ...process.env, ...env }, stdio: "pipe" });
  const pending = new Map<number, { ok: (value: unknown) => void; fail: (error: unknown) => void }>();
  const handlers = new Set<(event: HostEvent) => void>();
  let nextId = 1;
  let stderr = "";
  child.stderr.on("data", (data) => (stderr += String(data)));
  const ready = new Promise<void>((ok, fail) => {
    child.on("exit", (code) => fail(new Error(`velmarind-host ended (${code}): ${stderr}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      let message: Record<string, unknown>;
      try {
        message = JSON.parse(line) as Record<string, unknown>;
      } catch {
        return;
      }
      if (message.ready === true) ok();
      else if (typeof message.event === "string") for (const handler of handlers) handler(message as unknown as HostEvent);
      else if (typeof message.id === "number") {
        const waiter = pending.get(message.id);
        pending.delete(message.id);
        if ("err" in message) waiter?.fail(message.err);
        else waiter?.ok(message.ok);
      }
    });
  });
  await ready;
  return {
    command(cmd, commandArgs = {}, window = "main") {
      const id = nextId++;
      return new Promise((ok, fail) => {
        pending.set(id, { ok: ok as (value: unknown) => void, fail });
        child.stdin.write(`${JSON.stringify({ id, cmd, args: commandArgs, window })}\n`);
      });
    },
    onEvent(handler) {
      handlers.add(handler);
      return () => void handlers.delete(handler);
    },
    stop: () =>
      new Promise((ok) => {
        if (child.exitCode !== null) return ok();
        child.on("exit", () => ok());
        child.stdin.end();
      }),
  };
}

/** Gives the page a window.__native that is the host (as the "main" window). */
export async function relayPageToHost(page: Page, host: HostProcess): Promise<void> {
  await page.exposeBinding("__hostInvoke", async (_source, command: string, args: object) => {
    try {
      return { ok: await host.command(command, args) };
    } catch (error) {
      return { err: typeof error === "string" ? error : String(error) };
    }
  });
  await page.addInitScript(() => {
    const listeners = new Map<string, Set<(payload: unknown) => void>>();
    const w = window as unknown as Record<string, unknown>;
    w.__hostEmit = (event: string, payload: unknown) => {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    };
    const invokeHost = w.__hostInvoke as (command: string, args: object) => Promise<{ ok?: unknown; err?: string }>;
    w.__native = {
      label: "main",
      async invoke(command: string, args: object = {}) {
        const reply = await invokeHost(command, args);
        if ("err" in reply) throw reply.err;
        return reply.ok ?? null;
      },
      listen(event: string, handler: (payload: unknown) => void) {
        const set = listeners.get(event) ?? new Set();
        set.add(handler);
        listeners.set(event, set);
        return () => set.delete(handler);
      },
      async emitTo() {},
      startDragging() {},
    };
  });
  host.onEvent(({ event, payload, target }) => {
    if (target !== "main" && target !== "*") return;
    page.evaluate(([name, body]) => (window as unknown as { __hostEmit?: (e: string, p: unknown) => void }).__hostEmit?.(name, body), [event, payload] as const).catch(() => {});
  });
}

/**
 * Opens the main window relayed to the host with the tour off (and the chat
 * connection's endpoint and model stored, when given) and starts a call-center session; the dashboard then shows the live content. Page errors
 * are collected in `errors`.
 */
export async function startRelayedSession(
  browser: Browser,
  siteUrl: string,
  host: HostProcess,
  chat?: { endpoint: string; model: string },
): Promise<{ page: Page; errors: string[] }> {
  const page = await loopbackPage(browser, { permissions: ["microphone"], viewport: { width: 1280, height: 860 } });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const stored: [string, string][] = [[TUTORIAL_DISABLED_KEY, "true"]];
  if (chat) stored.push([AI_ENDPOINT_KEY, chat.endpoint], [AI_MODEL_KEY, chat.model]);
  await page.addInitScript((entries) => {
    for (const [key, value] of entries) localStorage.setItem(key, value);
  }, stored);
  await relayPageToHost(page, host);
  await page.goto(`${siteUrl}/index.html`);
  await page.getByRole("button", { name: "Start Duri Vizide" }).click();
  await page.getByRole("button", { name: "Stop Duri Vizide" }).waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Show live content here" }).click();
  return { page, errors };
}
