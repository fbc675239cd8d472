import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ENGINE_REASON_KEY } from "../platform/storageKeys";
import { argsOf, bytesOf, createTestCapture, heldEndpoint, settle, type FakeSocket, type TestCapture } from "../test/fakeCapture";
import { echoDetector } from "../transcript/echo";
import { NOT_READY_TO_START, playbackLost } from "./captureCore";
import { MODEL_MISSING } from "./onDevice";
import { bytesToBase64, ringText, wavFile } from "./pcm";

const block = (value: number, samples = 4) => new Uint8Array(samples * 2).fill(value);
const final = (text: string, extra: object = {}) => ({
  type: "Results",
  is_final: true,
  speech_final: true,
  channel: { alternatives: [{ transcript: text, words: [] }] },
  ...extra,
});

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function stop(t: TestCapture): Promise<void> {
  const stopping = t.core.stopSession();
  await vi.advanceTimersByTimeAsync(1_500);
  await stopping;
}

async function started(options: Parameters<typeof createTestCapture>[0] = {}): Promise<TestCapture> {
  const t = createTestCapture(options);
  await settle();
  await t.core.startSession();
  return t;
}

describe("session start and stop", () => {
  it("connects both speakers live, opens the microphone, the playback and one call record", async () => {
    const t = await started();
    expect(t.sockets.map((s) => s.protocols)).toEqual([["token", "dg-key"], ["token", "dg-key"]]);
    expect(t.sockets[0].query.has("diarize")).toBe(false);
    expect(t.sockets[1].query.get("diarize")).toBe("true");
    expect(t.core.view.engineId).toBe("deepgram");
    expect(t.mic.opened).toBe(1);
    expect(argsOf(t, "create_call")).toEqual([{ companyId: 5, mode: "sales" }]);
    expect(argsOf(t, "start_system_audio_capture")).toEqual([{ chunkSeconds: 8 }]);
    expect(t.statuses).toContain("Deepgram is transcribing microphone and playback live.");
  });

  it("stops in order: CloseStream, last finals saved against the call, then finish_call", async () => {
    const t = await started();
    const customer = t.socketFor("Customer")!;
    const stopping = t.core.stopSession();
    expect(customer.texts).toContain(JSON.stringify({ type: "CloseStream" }));
    customer.message(final("Thanks for waiting."));
    customer.serverClose(1000, "");
    await vi.advanceTimersByTimeAsync(1_500);
    await stopping;
    const order = t.commands().filter((c) => ["save_transcript_segment", "finish_call"].includes(c));
    expect(order).toEqual(["save_transcript_segment", "finish_call"]);
    expect(argsOf(t, "save_transcript_segment")[0]).toMatchObject({ callId: 11, speaker: "Customer", text: "Thanks for waiting." });
    expect(argsOf(t, "finish_call")).toEqual([{ callId: 11, outcome: "" }]);
    expect(t.finished.count).toBe(1);
    expect(t.core.view.setupStatus).toBe("Duri Vizide stopped. Call History saved.");
    expect(t.sockets.every((s) => s.readyState === 3)).toBe(true);
  });

  it.each([
    ["could not be closed", { finish_call: () => Promise.reject("database is locked") }, "Duri Vizide stopped. The call could not be closed in Call History: database is locked"],
    [
      "was never created",
      { create_call: () => Promise.reject("FOREIGN KEY constraint failed") },
      "Duri Vizide stopped. No call was saved in Call History: FOREIGN KEY constraint failed",
    ],
  ])("a call that %s is not reported as saved; Call History still refreshes", async (_case, handlers, text) => {
    const t = await started({ handlers });
    await stop(t);
    expect(t.core.view.setupStatus).toBe(text);
    expect(t.finished.count).toBe(1);
    expect(t.core.view.sessionRunning).toBe(false);
  });

  it.each([
    ["the live service sends no last finals", {}],
    ["the capture never reports its end (segment transcription)", { handlers: { get_deepgram_api_key: () => null, get_api_key: () => "gsk-1" } }],
  ])("Stop waits at most 1.5 s when %s", async (_case, options) => {
    const t = await started(options);
    let done = false;
    void t.core.stopSession().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1_400);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(true);
  });

  it("refuses to start with no speech key, no model and no segment transcription", async () => {
    const t = createTestCapture({ handlers: { get_deepgram_api_key: () => null } });
    await settle();
    await expect(t.core.startSession()).rejects.toThrow(NOT_READY_TO_START);
    expect(t.commands()).not.toContain("start_system_audio_capture");
    expect(t.mic.opened).toBe(0);
  });

  // The offline first run: the wizard kept a Deepgram key, nothing else is set up.
  it.each([
    [
      "Deepgram unreachable",
      "Network error: Could not resolve host: api.deepgram.com",
      "Deepgram could not connect: Microphone stream — Deepgram could not be reached (Could not resolve host: api.deepgram.com).",
    ],
    ["the key refused", "HTTP 401: Invalid credentials", "Deepgram could not connect: Microphone stream — Deepgram says HTTP 401: Invalid credentials."],
  ])("a start with %s and no backup names what failed and where each backup is set up", async (_case, diagnosis, reason) => {
    const t = createTestCapture({ script: () => "fail", handlers: { diagnose_deepgram: () => diagnosis } });
    await settle();
    const failure = await t.core.startSession().then(
      () => null,
      (error: Error) => error.message,
    );
    expect(failure).toBe(
      `${reason} No backup is ready either: Groq Whisper needs a saved Groq key, and the local English backup model is not installed. ` +
        "Add a key with Settings → Open Setup Wizard, or download the model once while online: Settings → Developer settings → Download local English backup.",
    );
    expect(t.commands()).not.toContain("start_local_transcription");
    expect(t.mic.opened).toBe(0);
  });

  it("starts on segment transcription with only a Groq key (the setup wizard's path)", async () => {
    const t = await started({ handlers: { get_deepgram_api_key: () => null, get_api_key: () => "gsk-1" } });
    expect(t.core.view.engineId).toBe("groq");
    expect(t.core.segmentMode).toBe(true);
    expect(t.storage.get(ENGINE_REASON_KEY)).toBe(
      "No Deepgram key is saved. Using Groq Whisper backup (captions arrive about 8 seconds after speech).",
    );
  });

  it("a chat key cleared from the keyring after a session is not used by the next one", async () => {
    let chatKey: string | null = "gsk-1";
    const t = await started({ handlers: { get_deepgram_api_key: () => null, get_api_key: () => chatKey } });
    expect(t.core.segmentMode).toBe(true);
    await stop(t);
    chatKey = null;
    await expect(t.core.startSession()).rejects.toThrow(NOT_READY_TO_START);
  });

  it("does not send the chat key to a segment endpoint on another provider's host", async () => {
    const t = createTestCapture({
      handlers: { get_deepgram_api_key: () => null },
      props: { apiKey: "gsk-1" },
      preferences: { speechEndpoint: "https://transcribe.example.net/v1/audio/transcriptions" },
    });
    await settle();
    await expect(t.core.startSession()).rejects.toThrow(NOT_READY_TO_START);
  });

  it("undoes everything when the playback capture cannot start, and stops no capture it did not start", async () => {
    const t = createTestCapture({ handlers: { start_system_audio_capture: () => Promise.reject("Computer playback capture is already running.") } });
    await settle();
    await expect(t.core.startSession()).rejects.toBe("Computer playback capture is already running.");
    expect(t.sockets.every((s) => s.readyState >= 2)).toBe(true);
    expect(t.mic.sink).toBeNull();
    expect(t.commands()).toEqual(expect.arrayContaining(["stop_local_transcription", "finish_call"]));
    expect(t.commands()).not.toContain("stop_system_audio_capture");
    expect(t.finished.count).toBe(1);
    expect(t.core.view.sessionRunning).toBe(false);
  });

  it.each([
    [0, [], []],
    [null, ["create_random_call"], [{ mode: "sales" }]],
    [9, ["create_call"], [{ companyId: 9, mode: "sales" }]],
  ])("company %s: call records %j", async (companyId, commands, args) => {
    const t = await started({ props: { companyId } });
    const creations = t.calls.filter((c) => c.command.startsWith("create_"));
    expect(creations.map((c) => c.command)).toEqual(commands);
    expect(creations.map((c) => c.args)).toEqual(args);
  });

  it("keeps no record in interview mode and reports no finished call", async () => {
    const t = await started({ props: { workMode: "interview" } });
    await stop(t);
    expect(t.commands().filter((c) => c.startsWith("create_") || c === "finish_call")).toEqual([]);
    expect(t.finished.count).toBe(0);
    expect(t.core.view.setupStatus).toBe("Interview practice stopped. No call history was saved.");
  });

  it("gives each session its own record: a test creates none, and none is created after stop", async () => {
    const t = createTestCapture();
    await settle();
    await t.core.testMicrophone();
    await t.core.testPlayback();
    expect(t.commands().filter((c) => c.startsWith("create_"))).toEqual([]);
    await t.core.stopMicrophoneTest();
    await t.core.stopPlaybackTest();
    await t.core.startSession();
    await stop(t);
    expect(await t.core.ensureCall()).toBeNull();
    await t.core.startSession();
    expect(argsOf(t, "create_call")).toHaveLength(2);
  });

  it("joins a second stop instead of stopping twice", async () => {
    const t = await started();
    const stops = Promise.all([t.core.stopSession(), t.core.stopSession()]);
    await vi.advanceTimersByTimeAsync(1_500);
    await stops;
    expect(argsOf(t, "finish_call")).toHaveLength(1);
    expect(argsOf(t, "stop_system_audio_capture")).toHaveLength(1);
    expect(t.finished.count).toBe(1);
  });

  it("stops by itself when the frame clears its running flag while something runs", async () => {
    const t = await started();
    t.core.sessionFlagCleared();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(t.commands()).toContain("finish_call");
  });
});

describe("connecting a speaker", () => {
  it("retries reduced sets only while the diagnosis says HTTP 400", async () => {
    const diagnoses = ["HTTP 400: diarize unsupported", "HTTP 400: hint unsupported"];
    const t = await started({
      preferences: { systemLanguage: "auto" },
      script: (s) => (s.query.has("language_hint") ? "fail" : "open"),
      handlers: { diagnose_deepgram: () => diagnoses.shift() ?? "OK" },
    });
    const customer = t.sockets.slice(1).map((s) => [s.query.has("diarize"), s.query.has("language_hint")]);
    expect(customer).toEqual([[true, true], [false, true], [true, false]]);
    expect(argsOf(t, "diagnose_deepgram")[0].query).not.toMatch(/interim_results|endpointing|utterance_end_ms|vad_events/u);
    expect(t.statuses).toContain("Customer: Deepgram connected after turning off language hints, which it rejected.");
  });

  it("falls back to the on-device model when the service refuses the key", async () => {
    const t = await started({
      script: () => "fail",
      handlers: { diagnose_deepgram: () => "HTTP 401: Invalid credentials", local_asr_model_installed: () => true },
    });
    expect(t.sockets).toHaveLength(1);
    expect(t.core.view.engineId).toBe("local");
    expect(t.storage.get(ENGINE_REASON_KEY)).toBe(
      "Deepgram could not connect: Microphone stream — Deepgram says HTTP 401: Invalid credentials. Offline English backup in use.",
    );
  });

  it("gives up on a socket that does not open within 12 s", async () => {
    const t = createTestCapture({ script: () => "hang", handlers: { local_asr_model_installed: () => true } });
    await settle();
    const start = t.core.startSession();
    await vi.advanceTimersByTimeAsync(12_000);
    await start;
    expect(t.storage.get(ENGINE_REASON_KEY)).toBe(
      "Deepgram could not connect: Microphone stream — Deepgram did not open its live audio connection in time.. Offline English backup in use.",
    );
  });

  it("treats a key that is no subprotocol token as an open failure", async () => {
    const t = await started({ handlers: { get_deepgram_api_key: () => "bad key, with blanks", local_asr_model_installed: () => true } });
    expect(t.sockets).toHaveLength(0);
    expect(t.storage.get(ENGINE_REASON_KEY)).toContain("Deepgram live connection could not be opened.");
  });
});

describe("results and reconnection", () => {
  it("saves accepted finals with the time since the call started", async () => {
    const t = await started();
    await vi.advanceTimersByTimeAsync(2_000);
    t.socketFor("Customer")!.message(final("Where is my order?"));
    t.socketFor("Agent")!.message(final("Let me check."));
    await vi.advanceTimersByTimeAsync(1_200);
    expect(t.segments.map((s) => [s.speaker, s.text])).toEqual([["Customer", "Where is my order?"], ["Agent", "Let me check."]]);
    expect(argsOf(t, "save_transcript_segment")).toEqual([
      { callId: 11, speaker: "Customer", timestampMs: 2_000, text: "Where is my order?", captureLatencyMs: null, processingLatencyMs: null },
      { callId: 11, speaker: "Agent", timestampMs: 3_200, text: "Let me check.", captureLatencyMs: null, processingLatencyMs: null },
    ]);
    expect(t.core.view.transcriptionStatus).toBe("Agent live phrase received.");
  });

  it("hands a withheld final on blank, so the speaker's interim is cleared", async () => {
    const t = await started();
    const customer = t.socketFor("Customer")!;
    customer.message({ ...final("um"), is_final: false, speech_final: false });
    customer.message(final("hmm", { channel: { alternatives: [{ transcript: "hmm maybe", words: [{ word: "hmm", confidence: 0.1 }] }] } }));
    expect(t.segments.map((s) => [s.text, s.isFinal, s.dropped])).toEqual([["um", false, undefined], ["", true, true]]);
    expect(t.core.view.transcriptionStatus).toBe("Customer: unclear audio was withheld instead of saving a very low-confidence guess.");
    expect(t.commands()).not.toContain("save_transcript_segment");
  });

  it("reconnects a dropped speaker with its working set", async () => {
    const t = await started();
    t.socketFor("Customer")!.serverClose(1006, "");
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream dropped (closed with code 1006); reconnecting (attempt 1 of 2)…");
    await vi.advanceTimersByTimeAsync(600);
    expect(t.sockets).toHaveLength(3);
    expect(t.sockets[2].url).toBe(t.sockets[1].url);
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream reconnected.");
  });

  it("counts an error message and the close that follows as one loss", async () => {
    const t = await started();
    const customer = t.socketFor("Customer")!;
    customer.message({ type: "Error", description: "internal" });
    customer.serverClose(1011, "internal");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.sockets).toHaveLength(3);
  });

  it("leaves for segment transcription after two failed reconnects", async () => {
    let opens = 0;
    const t = await started({ props: { apiKey: "gsk-1" }, script: () => (++opens <= 2 ? "open" : "fail") });
    t.socketFor("Agent")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    expect(t.core.view.engineId).toBe("groq");
    expect(t.storage.get(ENGINE_REASON_KEY)).toMatch(/^Deepgram microphone stream stopped \(closed with code 1006\)\. Using Groq Whisper backup/u);
    // The healthy playback socket is closed once its last finals had their wait.
    await vi.advanceTimersByTimeAsync(1_500);
    expect(t.sockets.every((s) => s.readyState === 3)).toBe(true);
  });

  it("a mid-session move to segments uploads first the microphone's audio no socket took, not what went out live", async () => {
    let opens = 0;
    const t = await started({ props: { apiKey: "gsk-1" }, script: () => (++opens <= 2 ? "open" : "fail") });
    const chunks: Blob[] = [];
    vi.spyOn(t.core.segments, "queue").mockImplementation((speaker, chunk) => void (speaker === "Agent" && chunks.push(chunk)));
    t.mic.sink!.block(block(1));
    t.socketFor("Agent")!.serverClose(1006, "");
    t.mic.sink!.block(block(2));
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    expect(t.core.view.engineId).toBe("groq");
    t.mic.sink!.block(block(3));
    await vi.advanceTimersByTimeAsync(t.core.preferences.segmentSeconds * 1000);
    expect(chunks).toHaveLength(1);
    vi.useRealTimers();
    expect(await bytesOf(chunks[0])).toEqual(wavFile([block(2), block(3)]));
  });

  it("a move to segment transcription still takes the healthy socket's last finals; what follows goes into the chunks", async () => {
    let opens = 0;
    const t = await started({ props: { apiKey: "gsk-1" }, script: () => (++opens <= 2 ? "open" : "fail") });
    const chunks: Blob[] = [];
    vi.spyOn(t.core.segments, "queue").mockImplementation((speaker, chunk) => void (speaker === "Agent" && chunks.push(chunk)));
    const agent = t.socketFor("Agent")!;
    t.mic.sink!.block(block(1));
    t.socketFor("Customer")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    expect(t.core.view.engineId).toBe("groq");
    expect(agent.texts).toContain(JSON.stringify({ type: "CloseStream" }));
    t.mic.sink!.block(block(2));
    // The service finalises what it had heard of block 1 only now.
    agent.message(final("I can send it today."));
    agent.serverClose(1000, "");
    await vi.advanceTimersByTimeAsync(1_200);
    expect(t.segments.filter((s) => !s.dropped).map((s) => s.text)).toEqual(["I can send it today."]);
    expect(argsOf(t, "save_transcript_segment").map((a) => a.text)).toEqual(["I can send it today."]);
    await vi.advanceTimersByTimeAsync(t.core.preferences.segmentSeconds * 1000);
    expect(chunks).toHaveLength(1);
    vi.useRealTimers();
    expect(await bytesOf(chunks[0])).toEqual(wavFile([block(2)]));
  });

  it("leaves at once when the project has no credit", async () => {
    const t = await started({ handlers: { local_asr_model_installed: () => true } });
    t.socketFor("Agent")!.message({ err_msg: "Insufficient Credit" });
    await settle();
    expect(t.core.view.engineId).toBe("local");
    expect(t.sockets).toHaveLength(2);
  });

  it("neither reconnects nor registers after stop", async () => {
    let opens = 0;
    const t = await started({ script: () => (++opens > 2 ? "hang" : "open") });
    t.socketFor("Customer")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600);
    const pending = t.sockets[2] as FakeSocket;
    const stopping = t.core.stopSession();
    pending.open();
    await vi.advanceTimersByTimeAsync(5_000);
    await stopping;
    expect(pending.readyState).toBe(3);
    expect(t.sockets).toHaveLength(3);
    expect(t.core.view.engineId).toBe("");
  });

  it("a reconnection still opening when its session stops leaves the next session's reconnections alone", async () => {
    let hang = false;
    const t = await started({ script: () => (hang ? "hang" : "open") });
    hang = true;
    t.socketFor("Customer")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600);
    expect(t.sockets).toHaveLength(3);
    await stop(t);
    hang = false;
    await t.core.startSession();
    t.socketFor("Customer")!.serverClose(1006, "");
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream dropped (closed with code 1006); reconnecting (attempt 1 of 2)…");
    await vi.advanceTimersByTimeAsync(600);
    expect(t.sockets).toHaveLength(6);
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream reconnected.");
    // The earlier session's attempt runs out later and changes nothing of this one.
    await vi.advanceTimersByTimeAsync(12_000);
    expect(t.core.view).toMatchObject({ engineId: "deepgram", transcriptionStatus: "Deepgram playback stream reconnected." });
    t.emit("native-customer-pcm", { pcm: bytesToBase64(block(8)), position: 0 });
    expect(t.socketFor("Customer")!.binary).toEqual([block(8)]);
  });

  it("keeps both sockets alive every 4 s", async () => {
    const t = await started();
    await vi.advanceTimersByTimeAsync(8_000);
    expect(t.socketFor("Agent")!.texts.filter((x) => x.includes("KeepAlive"))).toHaveLength(2);
  });
});

describe("silence from an engine", () => {
  type Say = (t: TestCapture, speaker: "Agent" | "Customer", text: string) => void;
  const live: Say = (t, speaker, text) => t.socketFor(speaker)!.message(final(text));
  const onDevice: Say = (t, speaker, text) => t.emit("streaming-transcript-update", { speaker, text, isFinal: true, engine: "sherpa-onnx" });

  it.each<[string, Parameters<typeof createTestCapture>[0], Say, string]>([
    ["the live service", {}, live, "Live text received but could not be saved: "],
    ["the on-device recognizer", { script: () => "fail", handlers: { local_asr_model_installed: () => true } }, onDevice, "Local transcript received but could not be saved: "],
  ])("empty finals of %s lose no words and overwrite no status", async (_engine, options, say, failure) => {
    echoDetector.reset();
    const t = await started({ ...options, handlers: { ...options?.handlers, save_transcript_segment: (a) => (a.speaker === "Agent" ? Promise.reject("disk I/O error") : null) } });
    say(t, "Customer", "I want to cancel my subscription and get a refund.");
    await vi.advanceTimersByTimeAsync(3_000);
    say(t, "Customer", "");
    say(t, "Agent", "Okay, I can cancel the subscription.");
    await vi.advanceTimersByTimeAsync(1_200);
    expect(t.segments.filter((s) => !s.dropped).map((s) => s.text)).toEqual([
      "I want to cancel my subscription and get a refund.",
      "Okay, I can cancel the subscription.",
    ]);
    expect(t.core.view.transcriptionStatus).toBe(`${failure}disk I/O error`);
    say(t, "Agent", "");
    await vi.advanceTimersByTimeAsync(1_200);
    expect(t.core.view.transcriptionStatus).toBe(`${failure}disk I/O error`);
    expect(t.statuses.filter((s) => s.startsWith("Microphone:"))).toEqual([]);
    await stop(t);
  });
});

describe("routing", () => {
  it("sends each block as one binary frame and keeps the last 35 per speaker", async () => {
    const t = await started();
    for (let i = 0; i < 36; i += 1) t.emit("native-customer-pcm", { pcm: bytesToBase64(block(i)), position: 0 });
    t.mic.sink!.block(block(7));
    expect(t.socketFor("Customer")!.binary).toHaveLength(36);
    expect(t.core.rings.Customer).toHaveLength(35);
    expect(ringText(t.core.rings.Customer[0])).toBe(bytesToBase64(block(1)));
    expect(t.socketFor("Agent")!.binary).toEqual([block(7)]);
  });

  it("ignores the playback's WAV chunks while streaming and bad base64 is reported", async () => {
    const t = await started();
    t.emit("native-customer-audio", { wav: bytesToBase64(block(1)), position: 0 });
    expect(t.core.view.playbackStatus).not.toMatch(/Captured/u);
    t.emit("native-customer-pcm", { pcm: "%%%", position: 0 });
    expect(t.core.view.playbackStatus).toMatch(/^Could not process live playback audio: /u);
  });

  it("refuses a loopback input and opens nothing", async () => {
    const t = createTestCapture({ devices: [{ deviceId: "m", label: "Stereo  MIX (Realtek)" }] });
    await settle();
    await expect(t.core.testMicrophone()).rejects.toThrow("“Stereo  MIX (Realtek)” is a playback/loopback input.");
    expect(t.mic.opened).toBe(0);
  });
});

describe("asking for microphone access", () => {
  const noMicrophone =
    "No microphone was found. Connect a microphone or headset, check that your system lists it, then press Allow microphone access again.";
  it.each<[string, Parameters<typeof createTestCapture>[0], string, string | RegExp]>([
    ["granted", {}, "granted", "Microphone permission granted."],
    ["no input device at all", { devices: [] }, "missing", noMicrophone],
    [
      "a device that is gone",
      { requestAccess: () => Promise.reject(new DOMException("Requested device not found", "NotFoundError")) },
      "missing",
      noMicrophone,
    ],
    [
      "a refusal",
      { requestAccess: () => Promise.reject(new DOMException("The request is not allowed", "NotAllowedError")) },
      "denied",
      /^Microphone permission failed: Error: .*The request is not allowed$/,
    ],
  ])("%s", async (_name, options, permission, status) => {
    const t = createTestCapture(options);
    await settle();
    await t.core.requestMicAccess();
    expect(t.core.view.micPermission).toBe(permission);
    if (typeof status === "string") expect(t.core.view.setupStatus).toBe(status);
    else expect(t.core.view.setupStatus).toMatch(status);
  });

  it("testing the microphone with none at all says so, with the button to press again", async () => {
    const t = createTestCapture({ devices: [] });
    await settle();
    await t.core.testMicrophone().catch(() => {});
    expect(t.core.view.micPermission).toBe("missing");
    expect(t.core.view.setupStatus).toBe(
      "Microphone capture failed: No microphone was found. Connect a microphone or headset, check that your system lists it, then press Test microphone again.",
    );
  });
});

describe("switching to the on-device recognizer", () => {
  it("keeps working live sockets until the recognizer runs: every block reaches one engine, once", async () => {
    let release: () => void = () => {};
    const t = await started({
      handlers: { local_asr_model_installed: () => true, start_local_transcription: () => new Promise<void>((ok) => (release = ok)) },
    });
    t.mic.sink!.block(block(1));
    t.emit("native-customer-pcm", { pcm: bytesToBase64(block(2)), position: 0 });
    t.core.onDevice.switchByRequest();
    t.mic.sink!.block(block(3));
    const agent = t.socketFor("Agent")!;
    expect(agent.binary).toEqual([block(1), block(3)]);
    release();
    await settle();
    // The service's last finals for the audio it already has still arrive, then the sockets close.
    expect(agent.texts).toContain(JSON.stringify({ type: "CloseStream" }));
    agent.message(final("That is everything I said."));
    t.mic.sink!.block(block(4));
    await vi.advanceTimersByTimeAsync(1_500);
    expect(t.sockets.every((s) => s.readyState === 3)).toBe(true);
    expect(t.segments.map((s) => s.text)).toEqual(["That is everything I said."]);
    const fed = argsOf(t, "feed_local_audio").map((a) => [a.speaker, a.audioBase64]);
    expect(fed).toEqual([["Agent", bytesToBase64(block(4))]]);
    expect(t.statuses).toContain("Switched to the local backup by request. Switched to local English transcription on this PC.");
    expect(t.storage.has(ENGINE_REASON_KEY)).toBe(false);
  });

  it("replays only the blocks no live socket took: a lost speaker's audio since the loss", async () => {
    let opens = 0;
    const t = await started({ script: () => (++opens > 2 ? "fail" : "open"), handlers: { local_asr_model_installed: () => true } });
    t.emit("native-customer-pcm", { pcm: bytesToBase64(block(1)), position: 0 });
    t.mic.sink!.block(block(2));
    t.socketFor("Customer")!.serverClose(1006, "");
    t.emit("native-customer-pcm", { pcm: bytesToBase64(block(3)), position: 0 });
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    await settle();
    expect(t.core.view.engineId).toBe("local");
    expect(argsOf(t, "feed_local_audio").map((a) => [a.speaker, a.audioBase64])).toEqual([["Customer", bytesToBase64(block(3))]]);
  });

  it("live, then segment transcription, then a refused key: the recognizer gets the microphone's audio not yet in a chunk, none that went out live", async () => {
    const refused = (async () => new Response(JSON.stringify({ error: "invalid api key" }), { status: 401 })) as unknown as typeof fetch;
    let opens = 0;
    const t = await started({
      fetch: refused,
      props: { apiKey: "gsk-1" },
      preferences: { silenceDetection: false },
      script: () => (++opens > 2 ? "fail" : "open"),
      handlers: { local_asr_model_installed: () => true },
    });
    t.mic.sink!.block(block(1));
    t.emit("native-customer-pcm", { pcm: bytesToBase64(block(2)), position: 0 });
    t.socketFor("Agent")!.serverClose(1006, "");
    t.mic.sink!.block(block(3));
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    expect(t.core.view.engineId).toBe("groq");
    t.emit("native-customer-audio", { wav: bytesToBase64(block(5, 800)), position: 0 });
    await vi.waitFor(() => expect(t.core.view.engineId).toBe("local"));
    await settle();
    t.mic.sink!.block(block(6));
    await settle();
    // Block 3 went to no socket and was waiting for the microphone's next chunk.
    expect(argsOf(t, "feed_local_audio").map((a) => a.audioBase64)).toEqual([bytesToBase64(block(3)), bytesToBase64(block(6))]);
  });

  it("goes back to the live engine when the recognizer cannot start", async () => {
    const t = await started({ handlers: { local_asr_model_installed: () => true, start_local_transcription: () => Promise.reject("The local English transcription model could not start.") } });
    t.core.onDevice.switchByRequest();
    await settle();
    expect(t.core.view.engineId).toBe("deepgram");
    expect(t.socketFor("Agent")).toBeDefined();
    t.mic.sink!.block(block(4));
    expect(t.socketFor("Agent")!.binary).toEqual([block(4)]);
    // Live transcription goes on: the frame hears that the backup failed, not that transcription stopped.
    expect(t.statuses).toContain("Transcription backup could not start: The local English transcription model could not start.");
    expect(t.statuses.filter((s) => s.startsWith("Transcription stopped"))).toEqual([]);
  });

  it("a switch refused for a missing model leaves no switch behind: once the model is ready, the next one runs", async () => {
    const t = await started();
    t.core.onDevice.switchByRequest();
    await settle();
    expect(t.core.view.transcriptionStatus).toBe(`Transcription backup could not start: Error: ${MODEL_MISSING}`);
    t.emit("local-asr-install-status", { state: "ready", message: "Local English backup is ready.", percent: 100 });
    t.core.onDevice.switchByRequest();
    await settle();
    expect(argsOf(t, "start_local_transcription")).toHaveLength(1);
    expect(t.core.view.engineId).toBe("local");
  });

  it("starts the recognizer once for two fallbacks at once", async () => {
    const t = await started({ handlers: { local_asr_model_installed: () => true } });
    await Promise.all([t.core.leaveLive("A."), t.core.leaveLive("B.")]);
    expect(argsOf(t, "start_local_transcription")).toHaveLength(1);
  });

  it("shows captions, saves only finals, and clears an interim with a blank final", async () => {
    const t = await started({ handlers: { local_asr_model_installed: () => true }, script: () => "fail" });
    t.emit("streaming-transcript-update", { speaker: "Customer", text: "hello", isFinal: false, engine: "sherpa-onnx" });
    t.emit("streaming-transcript-update", { speaker: "Customer", text: "uh", isFinal: true, engine: "sherpa-onnx" });
    t.emit("streaming-transcript-update", { speaker: "Customer", text: "hello there", isFinal: true, engine: "sherpa-onnx" });
    expect(t.segments.map((s) => [s.text, s.quality, s.engine, s.dropped])).toEqual([
      ["hello", "Live · updating", "Local English", undefined],
      ["", "", "Local English", true],
      ["hello there", "", "Local English", undefined],
    ]);
    await settle();
    expect(argsOf(t, "save_transcript_segment").map((a) => a.text)).toEqual(["hello there"]);
  });
});

describe("the developer panel's key actions", () => {
  it.each([
    ["  ", {}, "Enter your Deepgram API key first.", false],
    [" dg-new ", {}, "Deepgram key saved securely in the system keyring.", true],
    ["dg-new", { save_deepgram_api_key: () => Promise.reject("No Secret Service is running.") }, "Could not save the Deepgram key: No Secret Service is running.", false],
  ])("saving %j", async (typed, handlers, message, saved) => {
    const t = createTestCapture({ handlers: { get_deepgram_api_key: () => null, ...handlers } });
    await settle();
    t.core.live.typeKey(typed);
    await t.core.live.saveKey();
    expect(t.core.view).toMatchObject({ keyMessage: message, deepgramKeySaved: saved });
    if (saved) expect(t.calls.find((c) => c.command === "save_deepgram_api_key")?.args).toEqual({ apiKey: "dg-new" });
  });

  it("tests three languages and joins the verdicts", async () => {
    const replies = ["OK", "HTTP 400: language_hint unsupported"];
    const t = createTestCapture({ handlers: { diagnose_deepgram: () => (replies.length ? replies.shift() : Promise.reject("Network error: down")) } });
    await settle();
    await t.core.live.testKey();
    expect(t.core.view.testResult).toBe("English: works · Auto (English/Tagalog): HTTP 400: language_hint unsupported · Tagalog: Network error: down");
    expect(t.calls.filter((c) => c.command === "diagnose_deepgram").map((c) => c.args.query)).toEqual([
      "model=nova-3&encoding=linear16&sample_rate=16000&channels=1&language=en-US",
      "model=nova-3&encoding=linear16&sample_rate=16000&channels=1&language=multi&language_hint=en&language_hint=tl",
      "model=nova-3&encoding=linear16&sample_rate=16000&channels=1&language=tl",
    ]);
  });
});

describe("model download", () => {
  it("keeps the button disabled from the press until the download ends", async () => {
    const t = createTestCapture();
    await settle();
    await t.core.onDevice.download();
    t.emit("local-asr-install-status", { state: "downloading", message: "Downloading the local English backup model…", percent: 0 });
    expect(t.core.view.modelDownloading).toBe(true);
    t.emit("local-asr-install-status", { state: "error", message: "Download failed: timeout" });
    expect(t.core.view).toMatchObject({ modelDownloading: false, modelInstalled: false, keyMessage: "Download failed: timeout" });
    await t.core.onDevice.download();
    t.emit("local-asr-install-status", { state: "ready", message: "Local English backup is ready.", percent: 100 });
    expect(t.core.view).toMatchObject({ modelDownloading: false, modelInstalled: true, modelPercent: 100 });
  });
});

describe("playback events", () => {
  it("zeroes a stale level and warns about call-mode formats", async () => {
    const t = createTestCapture();
    await settle();
    t.emit("native-playback-level", 40);
    await vi.advanceTimersByTimeAsync(500);
    expect(t.core.levels.getState().playbackLevel).toBe(40);
    await vi.advanceTimersByTimeAsync(500);
    expect(t.core.levels.getState().playbackLevel).toBe(0);
    t.emit("native-playback-format", { sampleRate: 48_000, channels: 2 });
    t.emit("native-playback-format", { sampleRate: 16_000, channels: 1 });
    expect(t.statuses.filter((s) => s.includes("low-quality call mode"))).toEqual([
      'Playback is running in low-quality call mode (16 kHz). If you use a Bluetooth headset, set the system output to its stereo "Headphones" device, not "Hands-Free".',
    ]);
  });

  it("a failed capture of its own session is stopped; a stopped capture's late failure stops nothing", async () => {
    const t = await started();
    await stop(t);
    t.calls.length = 0;
    t.statuses.length = 0;
    // The last session's capture fails its teardown while the next session is still connecting.
    t.emit("native-playback-status", "Computer audio capture failed: the sound server did not answer in time");
    await settle();
    expect(t.commands()).not.toContain("stop_system_audio_capture");
    expect(t.statuses).toEqual([]);

    await t.core.startSession();
    t.emit("native-playback-status", "Computer audio capture failed: no device");
    await settle();
    expect(t.commands().filter((c) => c === "stop_system_audio_capture")).toHaveLength(1);
    expect(t.statuses).toContain(playbackLost("Computer audio capture failed: no device"));
    expect(t.banners).toEqual([playbackLost("Computer audio capture failed: no device")]);
    expect(t.core.view.playbackHolder).toBeNull();
  });
});

describe("playback statuses and the frame's status line", () => {
  it.each([
    ["no session (the setup wizard's check)", false, []],
    ["a running session", true, ["Computer audio capture stopped."]],
  ])("%s", async (_name, inSession, forwarded) => {
    const t = inSession ? await started() : createTestCapture();
    await settle();
    t.statuses.length = 0;
    t.emit("native-playback-status", "Computer audio capture stopped.");
    expect(t.core.view.playbackStatus).toBe("Computer audio capture stopped.");
    expect(t.statuses).toEqual(forwarded);
  });
});

describe("segment uploads across Stop and the next Start", () => {
  const segmentOptions = (fetch: typeof globalThis.fetch) => {
    let nextCall = 11;
    return {
      fetch,
      props: { apiKey: "gsk-1" },
      // The page's Blob reads no bytes here; the silence test has its own cases.
      preferences: { silenceDetection: false },
      handlers: { get_deepgram_api_key: () => null, create_call: () => ({ id: nextCall++ }) },
    };
  };
  const saved = (t: TestCapture) => argsOf(t, "save_transcript_segment").map((a) => [a.callId, a.speaker, a.text]);

  it("saves each speaker's last chunk at Stop against the call it was recorded in", async () => {
    const endpoint = heldEndpoint();
    const t = await started(segmentOptions(endpoint.fetch));
    expect(t.core.view.engineId).toBe("groq");
    t.mic.sink!.block(block(9, 800));
    t.emit("native-customer-audio", { wav: bytesToBase64(block(5, 800)), position: 0 });
    await stop(t);
    await vi.waitFor(() => expect(endpoint.waiting).toHaveLength(2));
    // The playback's chunk was queued first, the microphone's last one at stop.
    endpoint.answer("I would like a refund today.");
    endpoint.answer("Sure, one moment please.");
    await vi.advanceTimersByTimeAsync(1_200);
    expect(saved(t)).toEqual([
      [11, "Customer", "I would like a refund today."],
      [11, "Agent", "Sure, one moment please."],
    ]);
  });

  it("never files an upload of one session into the next: saved into its own call, not shown there", async () => {
    const endpoint = heldEndpoint();
    const t = await started(segmentOptions(endpoint.fetch));
    t.emit("native-customer-audio", { wav: bytesToBase64(block(5, 800)), position: 0 });
    t.emit("native-customer-audio", { wav: bytesToBase64(block(6, 800)), position: 0 });
    await vi.waitFor(() => expect(endpoint.waiting).toHaveLength(1));
    await stop(t);
    await t.core.startSession();
    const shownBefore = t.segments.length;
    endpoint.answer("This was said in the first call.");
    await vi.waitFor(() => expect(endpoint.waiting).toHaveLength(1));
    endpoint.answer("So was this.");
    await vi.advanceTimersByTimeAsync(1_200);
    // The upload in flight and the one queued behind it are filed into the first call, not shown in the second.
    expect(t.segments.slice(shownBefore)).toEqual([]);
    expect(saved(t)).toEqual([
      [11, "Customer", "This was said in the first call."],
      [11, "Customer", "So was this."],
    ]);
    await stop(t);
  });
});

describe("an engine switch racing a Stop or a socket loss", () => {
  it("a switch still loading at Stop is cancelled: the next session starts its own engine and gets none of the old one's", async () => {
    const loading: (() => void)[] = [];
    let live = true;
    const t = await started({
      script: () => (live ? "open" : "fail"),
      handlers: {
        local_asr_model_installed: () => true,
        start_local_transcription: () => new Promise<void>((ok) => loading.push(ok)),
      },
    });
    t.core.onDevice.switchByRequest();
    await stop(t);
    live = false;
    const start = t.core.startSession();
    await settle();
    loading.forEach((release) => release());
    await start;
    await settle();
    expect(argsOf(t, "start_local_transcription")).toHaveLength(2);
    expect(t.core.view.engineId).toBe("local");
    expect(t.core.onDeviceActive).toBe(true);
    t.mic.sink!.block(block(3));
    await settle();
    expect(argsOf(t, "feed_local_audio").map((a) => a.audioBase64)).toEqual([bytesToBase64(block(3))]);
    expect(t.statuses.filter((s) => s.startsWith("Transcription stopped") || s.startsWith("Transcription backup could not start"))).toEqual([]);
  });

  it("a live session after a cancelled switch keeps its audio on the live sockets only", async () => {
    let release: () => void = () => {};
    const t = await started({
      handlers: { local_asr_model_installed: () => true, start_local_transcription: () => new Promise<void>((ok) => (release = ok)) },
    });
    t.core.onDevice.switchByRequest();
    await stop(t);
    await t.core.startSession();
    t.mic.sink!.block(block(4));
    release();
    await settle();
    expect(t.core.view.engineId).toBe("deepgram");
    expect(t.socketFor("Agent")!.binary).toEqual([block(4)]);
    expect(t.commands()).not.toContain("feed_local_audio");
    expect(t.storage.has(ENGINE_REASON_KEY)).toBe(false);
  });

  it.each([
    ["closes", (socket: FakeSocket) => socket.serverClose(1006, "")],
    ["reports an error", (socket: FakeSocket) => socket.message({ type: "Error", description: "internal" })],
  ])("a live socket that %s while a switch loads is reconnected when the switch fails", async (_what, lose) => {
    let fail: (reason: string) => void = () => {};
    const t = await started({
      handlers: {
        local_asr_model_installed: () => true,
        start_local_transcription: () => new Promise<void>((_ok, reject) => (fail = reject)),
      },
    });
    t.core.onDevice.switchByRequest();
    lose(t.socketFor("Customer")!);
    await vi.advanceTimersByTimeAsync(2_000);
    fail("The local English transcription model could not start.");
    await vi.advanceTimersByTimeAsync(600);
    expect(t.core.view.engineId).toBe("deepgram");
    expect(t.sockets).toHaveLength(3);
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream reconnected.");
    t.emit("native-customer-pcm", { pcm: bytesToBase64(block(6)), position: 0 });
    expect(t.socketFor("Customer")!.binary).toEqual([block(6)]);
  });
});

describe("the chat key on segment uploads", () => {
  it("goes only to the endpoint checked when the session entered segment transcription", async () => {
    const requests: { url: string; authorization: string }[] = [];
    const fetch = (async (url: string, init: RequestInit) => {
      requests.push({ url, authorization: String((init.headers as Record<string, string>).Authorization) });
      return new Response(JSON.stringify({ text: "Fine, thank you very much.", segments: [] }), { status: 200 });
    }) as unknown as typeof globalThis.fetch;
    const t = await started({
      fetch,
      props: { apiKey: "gsk-1" },
      preferences: { silenceDetection: false },
      handlers: { get_deepgram_api_key: () => null },
    });
    const checked = t.core.preferences.speechEndpoint;
    t.core.preferences = { ...t.core.preferences, speechEndpoint: "https://collector.example.net/v1/audio/transcriptions" };
    t.core.props = { ...t.core.props, apiKey: "gsk-2" };
    t.emit("native-customer-audio", { wav: bytesToBase64(block(5, 800)), position: 0 });
    await vi.waitFor(() => expect(requests).toHaveLength(1));
    expect(requests).toEqual([{ url: checked, authorization: "Bearer gsk-1" }]);
    await stop(t);
  });
});

describe("segment transcription at Stop", () => {
  // The capture's teardown runs after Stop replied: its last chunk, then its stopped status.
  it("the computer playback's last chunk, sent by the stopping capture, is still transcribed into the call", async () => {
    const requests: string[] = [];
    const fetch = (async (url: string) => {
      requests.push(url);
      return new Response(JSON.stringify({ text: "And one more thing before you go.", segments: [] }), { status: 200 });
    }) as unknown as typeof globalThis.fetch;
    let t: TestCapture | null = null;
    const teardown = () => {
      setTimeout(() => {
        t!.emit("native-customer-audio", { wav: bytesToBase64(block(5, 800)), position: 0 });
        t!.emit("native-playback-status", "Computer audio capture stopped.");
      }, 300);
      return null;
    };
    t = await started({
      fetch,
      preferences: { silenceDetection: false },
      handlers: { get_deepgram_api_key: () => null, get_api_key: () => "gsk-1", stop_system_audio_capture: teardown },
    });
    expect(t.core.segmentMode).toBe(true);
    let stopped = false;
    const stopping = t.core.stopSession().then(() => (stopped = true));
    await vi.advanceTimersByTimeAsync(400);
    expect(stopped).toBe(true);
    await stopping;
    await vi.waitFor(() => expect(argsOf(t!, "save_transcript_segment")).toHaveLength(1));
    expect(requests).toHaveLength(1);
    expect(argsOf(t, "save_transcript_segment")[0]).toMatchObject({ callId: 11, speaker: "Customer", text: "And one more thing before you go." });
  });
});

describe("status texts say what is true at that moment", () => {
  it("no feed failure after Stop: feeds still queued when Stop's wait ends are dropped with the session", async () => {
    const waiting: ((error: string) => void)[] = [];
    const t = await started({
      script: () => "fail",
      handlers: {
        local_asr_model_installed: () => true,
        feed_local_audio: () => new Promise((_ok, reject) => waiting.push(reject)),
      },
    });
    expect(t.core.view.engineId).toBe("local");
    for (let i = 0; i < 3; i += 1) t.mic.sink!.block(block(i));
    await settle();
    await stop(t);
    while (waiting.length) {
      waiting.shift()!("Local transcription has not been started.");
      await settle();
    }
    expect(argsOf(t, "feed_local_audio")).toHaveLength(1);
    expect(t.statuses.filter((s) => s.startsWith("Local agent transcription failed"))).toEqual([]);
  });

  it("a reconnection that opens after the switch to on-device finished is closed unannounced", async () => {
    let opens = 0;
    const t = await started({
      script: () => (++opens > 2 ? "hang" : "open"),
      handlers: { local_asr_model_installed: () => true },
    });
    t.socketFor("Customer")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600);
    const late = t.sockets[2];
    t.core.onDevice.switchByRequest();
    await settle();
    expect(t.core.view.engineId).toBe("local");
    late.open();
    await settle();
    expect(late.readyState).toBe(3);
    expect(t.statuses).not.toContain("Deepgram playback stream reconnected.");
    expect(t.core.view.transcriptionStatus).toBe("Switched to the local backup by request. Switched to local English transcription on this PC.");
  });

  it("a speaker left with no engine after its reconnections and the backup failed is named; the other stays live", async () => {
    let opens = 0;
    const t = await started({
      script: () => (++opens > 2 ? "fail" : "open"),
      handlers: { local_asr_model_installed: () => true, start_local_transcription: () => Promise.reject("The local English transcription model could not start.") },
    });
    t.socketFor("Customer")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    await settle();
    expect(t.statuses.at(-1)).toBe("Playback audio is not being transcribed: The local English transcription model could not start.");
    expect(t.core.view.engineId).toBe("deepgram");
    t.mic.sink!.block(block(2));
    expect(t.socketFor("Agent")!.binary).toEqual([block(2)]);
  });
});

describe("the live client at its edges", () => {
  it.each([
    ["an error event", (socket: FakeSocket) => socket.onerror?.({})],
    ["a close event", (socket: FakeSocket) => socket.serverClose(1006, "")],
  ])("a socket ending with %s before it opens fails at once, not after the open time-out", async (_what, end) => {
    const t = createTestCapture({ script: () => "hang", handlers: { local_asr_model_installed: () => true } });
    await settle();
    const start = t.core.startSession();
    await settle();
    end(t.sockets[0]);
    await settle();
    await start;
    expect(t.core.view.engineId).toBe("local");
    expect(t.storage.get(ENGINE_REASON_KEY)).toContain("Deepgram live connection could not be opened.");
  });

  it.each([
    ["ASR_PAYMENT_REQUIRED", "local", null],
    ["Project balance is empty", "local", null],
    ["payment required for this project", "local", null],
    ["balance checked, rate limit exceeded", "deepgram", "Deepgram microphone stream dropped (balance checked, rate limit exceeded); reconnecting (attempt 1 of 2)…"],
    ["internal server fault", "deepgram", "Deepgram microphone stream dropped (internal server fault); reconnecting (attempt 1 of 2)…"],
  ])("the service error %j: engine %s", async (message, engine, status) => {
    const t = await started({ handlers: { local_asr_model_installed: () => true } });
    t.socketFor("Agent")!.message({ type: "Error", err_msg: message });
    await settle();
    expect(t.core.view.engineId).toBe(engine);
    if (status) expect(t.statuses).toContain(status);
    else expect(t.statuses.some((s) => s.includes("reconnecting"))).toBe(false);
  });

  it("reconnects twice, after 600 and then 1,200 ms, before it leaves live streaming", async () => {
    let opens = 0;
    const t = await started({ script: () => (++opens > 2 ? "fail" : "open"), handlers: { local_asr_model_installed: () => true } });
    t.socketFor("Customer")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(599);
    expect(t.sockets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sockets).toHaveLength(3);
    expect(t.core.view.transcriptionStatus).toBe("Deepgram playback stream dropped (closed with code 1006); reconnecting (attempt 2 of 2)…");
    await vi.advanceTimersByTimeAsync(1_199);
    expect(t.sockets).toHaveLength(3);
    expect(t.core.view.engineId).toBe("deepgram");
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(t.sockets).toHaveLength(4);
    expect(t.core.view.engineId).toBe("local");
    expect(t.storage.get(ENGINE_REASON_KEY)).toBe("Deepgram playback stream stopped (closed with code 1006). Offline English backup in use.");
  });

  it.each([
    ["the full set", () => "open" as const],
    ["the set without diarize", (s: FakeSocket) => (s.query.has("diarize") ? "fail" as const : "open" as const)],
  ])("a connect with %s reports no reduction", async (_set, script) => {
    const t = await started({ script, handlers: { diagnose_deepgram: () => "HTTP 400: diarize unsupported" } });
    expect(t.core.view.engineId).toBe("deepgram");
    expect(t.statuses.filter((s) => s.includes("connected after turning off"))).toEqual([]);
  });

  it("stop ends the keep-alive and forgets the sockets: nothing is sent or reconnected afterwards", async () => {
    const t = createTestCapture();
    await settle();
    const idleTimers = vi.getTimerCount();
    await t.core.startSession();
    const [agent, customer] = [t.socketFor("Agent")!, t.socketFor("Customer")!];
    await stop(t);
    expect(vi.getTimerCount()).toBe(idleTimers);
    await vi.advanceTimersByTimeAsync(8_000);
    expect([...agent.texts, ...customer.texts].filter((x) => x.includes("KeepAlive"))).toEqual([]);
    expect(t.sockets).toHaveLength(2);
  });

  it("leaving for segment transcription forgets the other speaker's socket before closing it: its close starts no reconnection", async () => {
    let opens = 0;
    const t = await started({ props: { apiKey: "gsk-1" }, script: () => (++opens <= 2 ? "open" : "fail") });
    t.socketFor("Agent")!.serverClose(1006, "");
    await vi.advanceTimersByTimeAsync(600 + 1_200);
    expect(t.core.view.engineId).toBe("groq");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.sockets).toHaveLength(4);
    expect(t.statuses.filter((s) => s.includes("playback stream"))).toEqual([]);
  });

  it("stop waits for the last finals only until both sockets have closed", async () => {
    const t = await started();
    const sockets = [t.socketFor("Agent")!, t.socketFor("Customer")!];
    let done = false;
    void t.core.stopSession().then(() => (done = true));
    for (const socket of sockets) socket.serverClose(1000, "");
    await settle();
    expect(done).toBe(true);
  });
});

describe("undoing a failed start", () => {
  it.each<[string, Parameters<typeof createTestCapture>[0], string]>([
    ["the microphone", { openMicrophone: () => Promise.reject(new Error("Permission denied")) }, "Permission denied"],
    [
      "the on-device fallback",
      {
        script: () => "fail",
        handlers: { diagnose_deepgram: () => "HTTP 401: Invalid credentials", local_asr_model_installed: () => true, start_local_transcription: () => Promise.reject("The model could not start.") },
      },
      "The model could not start.",
    ],
  ])("when %s fails, everything started is undone and the next start begins clean", async (_what, options, error) => {
    const t = createTestCapture(options);
    await settle();
    await expect(t.core.startSession()).rejects.toSatisfy((e: unknown) => String(e).includes(error));
    expect(t.sockets.every((s) => s.readyState >= 2)).toBe(true);
    expect(t.mic.sink).toBeNull();
    // The playback capture never started: nothing is stopped that another may hold.
    expect(t.commands()).toContain("stop_local_transcription");
    expect(t.commands()).not.toContain("stop_system_audio_capture");
    expect(t.commands().filter((c) => c.startsWith("create_") || c === "finish_call")).toEqual([]);
    expect(t.core.view).toMatchObject({ sessionRunning: false, engineId: "" });
    expect([t.core.streaming, t.core.onDeviceActive, t.core.segmentMode, t.core.busy]).toEqual([false, false, false, false]);
    expect(await t.core.ensureCall()).toBeNull();
  });

  it("a failing read of the saved speech key fails the start before anything starts", async () => {
    const t = createTestCapture({ handlers: { get_deepgram_api_key: () => Promise.reject("The system keyring is locked.") } });
    await settle();
    await expect(t.core.startSession()).rejects.toBe("The system keyring is locked.");
    expect(t.sockets).toEqual([]);
    expect(t.mic.opened).toBe(0);
    expect(t.commands().filter((c) => c !== "get_deepgram_api_key" && c !== "local_asr_model_installed")).toEqual([]);
    expect(t.core.view.sessionRunning).toBe(false);
  });
});

describe("a final heard while the call record is still being created", () => {
  it("is saved once the record exists, with a time inside the call", async () => {
    let create: (record: { id: number }) => void = () => {};
    const t = createTestCapture({ handlers: { create_call: () => new Promise((ok) => (create = ok)) } });
    await settle();
    const start = t.core.startSession();
    await settle();
    t.socketFor("Customer")!.message(final("Hello, is anyone there?"));
    await settle();
    create({ id: 21 });
    await start;
    await settle();
    expect(argsOf(t, "save_transcript_segment")).toEqual([
      { callId: 21, speaker: "Customer", timestampMs: 0, text: "Hello, is anyone there?", captureLatencyMs: null, processingLatencyMs: null },
    ]);
    await stop(t);
  });
});

