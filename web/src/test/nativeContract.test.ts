import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "../platform/bridge";
import { createFakeWorld } from "./fakeCapture";
import { installFakeNative } from "./fakeNative";
import { commandContract, createContractCheck, dispatcherRefusals, takeRefusals } from "./nativeContract";

const check = createContractCheck(commandContract);

/** Whether a page can send this JSON text: each number written as JSON.stringify writes it. */
function sendable(argsText: string): boolean {
  const numbers = argsText.replace(/"(?:[^"\\]|\\.)*"/g, '""').match(/-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g) ?? [];
  return numbers.every((text) => JSON.stringify(Number(text)) === text);
}

afterEach(() => {
  delete window.__native;
});

describe("the contract check refuses as the dispatcher does", () => {
  it("gives the dispatcher's own text for every refusal it recorded that a page can send", () => {
    const cases = dispatcherRefusals.filter((c) => sendable(c.args));
    // Only numbers a page cannot write are left out.
    expect(dispatcherRefusals.filter((c) => !sendable(c.args)).map((c) => c.args)).toEqual([
      '{"id":7.0}',
      '{"id":1e20}',
      '{"id":9223372036854775808}',
      '{"id":18446744073709551615}',
    ]);
    for (const c of cases) expect(check.refusal(c.command, JSON.parse(c.args)), `${c.command} ${c.args}`).toBe(c.refusal);
  });

  it.each([
    ["start_system_audio_capture", { chunkSeconds: 8 }],
    ["start_system_audio_capture", { chunkSeconds: 4294967295 }],
    ["delete_company", { id: -9007199254740991, extra: [1] }],
    ["delete_company", { id: 7.0 }],
    ["save_transcript_segment", { callId: 1, speaker: "Agent", timestampMs: 2, text: "", captureLatencyMs: null }],
    ["save_transcript_segment", { callId: 1, speaker: "Agent", timestampMs: 2, text: "", processingLatencyMs: undefined }],
    ["save_settings", { settings: ["a", "b", "c"] }],
    ["save_settings", { settings: { processing_mode: "c", x: 1, speech_provider: "", ai_provider: " a" } }],
    ["list_companies", [1, 2]],
    ["get_settings", null],
    ["get_settings", undefined],
    ["close_window", { window: 5 }],
  ])("accepts %s %j", (command, args) => {
    expect(check.refusal(command, args)).toBeNull();
  });

  it.each([
    // As the bridge sends them: undefined keys are dropped, NaN and Infinity are null.
    ["start_system_audio_capture", { chunkSeconds: undefined }, "command start_system_audio_capture missing required key chunkSeconds"],
    ["start_system_audio_capture", { chunkSeconds: NaN }, "invalid type: null, expected u32"],
    ["delete_company", { id: Infinity }, "invalid type: null, expected i64"],
    ["delete_company", { id: -0 }, null],
    ["set_capture_hidden", { hidden: 1 }, "invalid type: integer `1`, expected a boolean"],
    ["create_call", { companyId: 3, mode: new Date(0) }, null],
    ["create_company", { name: { toJSON: () => 5 }, description: "" }, "invalid type: integer `5`, expected a string"],
  ])("judges %s %j as sent", (command, args, reason) => {
    const key = Object.keys(args)[0];
    expect(check.refusal(command, args)).toBe(reason === null ? null : `invalid args \`${key}\` for command \`${command}\`: ${reason}`);
  });
});

const MISSING_CHUNK = "invalid args `chunkSeconds` for command `start_system_audio_capture`: command start_system_audio_capture missing required key chunkSeconds";

describe("every fake of the native side refuses with the dispatcher's text", () => {
  it("the fake bridge: rejects, runs no handler, and notes the refusal", async () => {
    let ran = 0;
    const fake = installFakeNative("main", { start_system_audio_capture: () => ++ran, list_companies: () => [] });
    await expect(invoke("start_system_audio_capture")).rejects.toBe(MISSING_CHUNK);
    await expect(invoke("nosuch", {})).rejects.toBe("Command nosuch not found");
    await expect(invoke("list_companies", { ignored: NaN })).resolves.toEqual([]);
    expect(ran).toBe(0);
    expect(fake.calls.map((c) => c.command)).toEqual(["start_system_audio_capture", "nosuch", "list_companies"]);
    expect(takeRefusals()).toEqual([MISSING_CHUNK, "Command nosuch not found"]);
  });

  it("the capture engine's fake world: the same check", async () => {
    const world = createFakeWorld();
    await expect(world.deps.invoke("start_system_audio_capture", { chunkSeconds: "8" })).rejects.toBe(
      'invalid args `chunkSeconds` for command `start_system_audio_capture`: invalid type: string "8", expected u32',
    );
    await expect(world.deps.invoke("start_system_audio_capture", { chunkSeconds: 8 })).resolves.toEqual({ capture: 1 });
    expect(takeRefusals()).toHaveLength(1);
  });

  it("a handler receives the arguments as sent; a known command without one is the fake's own failure", async () => {
    const seen: unknown[] = [];
    installFakeNative("main", { save_transcript_segment: (args) => seen.push(args) });
    await invoke("save_transcript_segment", { callId: 1, speaker: "Agent", timestampMs: 2, text: "x", captureLatencyMs: undefined, processingLatencyMs: NaN });
    expect(seen).toEqual([{ callId: 1, speaker: "Agent", timestampMs: 2, text: "x", processingLatencyMs: null }]);
    expect(Object.keys(seen[0] as object)).not.toContain("captureLatencyMs");
    await expect(invoke("get_settings")).rejects.toBe("The fake bridge has no reply for get_settings");
    expect(takeRefusals()).toEqual([]);
  });

  // The check after each test (contractSetup.ts) fails a test whose code made a
  // refused call even when that code caught the refusal.
  it.fails("a test whose code made a refused call fails, though its code caught the refusal", async () => {
    installFakeNative("main", { start_system_audio_capture: () => null });
    const shown = await invoke("start_system_audio_capture").catch((error: unknown) => error);
    expect(shown).toBe(MISSING_CHUNK);
  });
});
