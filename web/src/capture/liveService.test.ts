// @vitest-environment node
// The live client against the fake live service over real sockets: refused
// parameter sets answered with HTTP 400 and diagnosed over HTTP, results back
// as segments, KeepAlive, and CloseStream at stop.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { startFakeLiveSpeech, type FakeLiveSpeech } from "../../e2e/support/fakeLiveSpeech";
import { createTestCapture, type TestCapture } from "../test/fakeCapture";
import type { LiveSocket } from "./deps";

const KEY = "dg-node-key";
let live: FakeLiveSpeech;

/** What the native diagnosis does: post to the listen path with the saved key, "OK" or "HTTP status: body". */
async function diagnose(query: string, key = KEY): Promise<string> {
  const response = await fetch(`${live.httpBase}/v1/listen?${query}`, { method: "POST", headers: { Authorization: `Token ${key}` }, body: new Uint8Array(32_000) });
  return response.ok ? "OK" : `HTTP ${response.status}: ${await response.text()}`;
}

function capture(key: string, options: Parameters<typeof createTestCapture>[0] = {}): TestCapture {
  return createTestCapture({
    handlers: { get_deepgram_api_key: () => key, diagnose_deepgram: (args) => diagnose(String(args.query), key), local_asr_model_installed: () => true },
    clock: { now: () => Date.now(), setTimeout, clearTimeout: (h) => clearTimeout(h as NodeJS.Timeout), setInterval, clearInterval: (h) => clearInterval(h as NodeJS.Timeout) },
    ...options,
  });
}

/** The page's wss://api.deepgram.com, reaching the fake as the browser tests map it. */
function realSockets(t: TestCapture): void {
  t.deps.openSocket = (url, protocols) => {
    const socket = new WebSocket(url.replace("wss://api.deepgram.com", `wss://127.0.0.1:${live.wssPort}`), protocols, { rejectUnauthorized: false });
    socket.binaryType = "arraybuffer";
    return socket as unknown as LiveSocket;
  };
}

beforeEach(async () => {
  // The fake tells speakers apart by diarize, which it refuses here: both connections read as "Agent" to it.
  live = await startFakeLiveSpeech({ key: KEY, refuse: (query) => (query.has("diarize") ? 400 : null), phrases: { Agent: ["Is the warranty still valid?"] } });
});
afterEach(async () => {
  await live.close();
});

describe("the live client against the fake service", { timeout: 30_000 }, () => {
  it("drops diarize after a 400, transcribes the playback and closes the stream at stop", async () => {
    const t = capture(KEY);
    realSockets(t);
    await t.core.startSession();
    expect(t.core.view.engineId).toBe("deepgram");
    expect(live.connections.map((c) => [c.query.has("diarize"), c.query.get("language"), c.protocols])).toEqual([
      [false, "en-US", ["token", KEY]],
      [false, "en-US", ["token", KEY]],
    ]);
    const loud = new Uint8Array(3_200);
    for (let i = 0; i < loud.length; i += 2) new DataView(loud.buffer).setInt16(i, i % 4 === 0 ? 8_000 : -8_000, true);
    const customerSocket = () => live.connections[1];
    for (let i = 0; i < 3; i += 1) t.core.routePcm("Customer", loud);
    await vi.waitFor(() => expect(t.segments.map((s) => s.text)).toContain("Is the warranty still valid?"), { timeout: 15_000 });
    expect(customerSocket().frames).toEqual([3_200, 3_200, 3_200]);
    expect(t.calls.find((c) => c.command === "save_transcript_segment")?.args).toMatchObject({ speaker: "Customer", text: "Is the warranty still valid?" });
    await t.core.stopSession();
    expect(customerSocket().texts).toContain(JSON.stringify({ type: "CloseStream" }));
    expect(t.commands()).toContain("finish_call");
  });

  it("stops at a refused key and falls back with the service's own words", async () => {
    const t = capture("wrong-key");
    realSockets(t);
    await t.core.startSession();
    expect(t.core.view.engineId).toBe("local");
    expect(t.storage.get("kq4_engine_reason")).toMatch(/^Deepgram could not connect: Microphone stream — Deepgram says HTTP 401: .*Invalid credentials/u);
    expect(live.connections).toEqual([]);
    await t.core.stopSession();
  });
});
