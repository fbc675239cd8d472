// Runs velmarind-host in a private data folder and relays a page's bridge to
// it: window.__native.invoke goes to the host as one JSON line per request.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import type { Page } from "playwright-core";

export const HOST_BINARY = process.env.VELMARIND_HOST ?? resolve(import.meta.dirname, "../../build/velmarind-host");

export class HostRelay {
  private pending = new Map<number, { ok: (value: unknown) => void; fail: (error: unknown) => void }>();
  private nextId = 1;
  private constructor(
    private child: ChildProcessWithoutNullStreams,
    private dataHome: string,
  ) {}

  static async start(): Promise<HostRelay> {
    const dataHome = await mkdtemp(join(tmpdir(), "velmarind-views-"));
    const child = spawn(HOST_BINARY, [], { env: { ...process.env, XDG_DATA_HOME: dataHome } });
    const relay = new HostRelay(child, dataHome);
    const lines = createInterface({ input: child.stdout });
    await new Promise<void>((ready, fail) => {
      child.once("exit", (code) => fail(new Error(`velmarind-host exited with ${code}`)));
      lines.on("line", (line) => {
        const message = JSON.parse(line) as { ready?: boolean; id?: number; ok?: unknown; err?: string };
        if (message.ready) ready();
        const waiter = typeof message.id === "number" ? relay.pending.get(message.id) : undefined;
        if (!waiter) return;
        relay.pending.delete(message.id as number);
        if ("err" in message) waiter.fail(message.err);
        else waiter.ok(message.ok);
      });
    });
    return relay;
  }

  call(cmd: string, args: object = {}): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((ok, fail) => {
      this.pending.set(id, { ok, fail });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args, window: "main" })}\n`);
    });
  }

  /** Installs a bridge in the page whose commands the host answers. */
  async attach(page: Page): Promise<void> {
    await page.exposeFunction("__hostInvoke", async (command: string, args: object) => {
      try {
        return { ok: await this.call(command, args) };
      } catch (error) {
        return { err: String(error) };
      }
    });
    await page.addInitScript(() => {
      const w = window as unknown as { __hostInvoke: (c: string, a: object) => Promise<{ ok?: unknown; err?: string }> };
      (window as unknown as Record<string, unknown>).__native = {
        label: "main",
        async invoke(command: string, args: object = {}) {
          const reply = await w.__hostInvoke(command, args);
          if ("err" in reply) throw reply.err;
          return reply.ok;
        },
        listen: () => () => {},
        emitTo: async () => {},
        startDragging() {},
      };
    });
  }

  async stop(): Promise<void> {
    this.child.stdin.end();
    await new Promise((done) => this.child.once("exit", done));
    await rm(this.dataHome, { recursive: true, force: true });
  }
}
