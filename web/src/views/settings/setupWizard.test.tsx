import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { AppState } from "../../state/appState";
import { createTestCapture, type TestCapture, type TestCaptureOptions } from "../../test/fakeCapture";
import { installFakeNative, type FakeHandler } from "../../test/fakeNative";
import { refuseWrites } from "../../test/fullStorage";
import { renderWithStore } from "../../test/renderWithStore";
import { groqChatEndpoint } from "../buildConfig";
import { provideViewFeatures } from "../features";
import type { ChatReply, PostChat } from "./chatPost";
import { SetupWizard, type SetupWizardProps } from "./SetupWizard";

const reply = (status: number, body = ""): ChatReply => ({ status, statusText: "", body });
const flush = () => act(async () => {});

function keyring(handlers: Record<string, FakeHandler> = {}) {
  let stored: string | null = null;
  let deepgram: string | null = "dg_old";
  return installFakeNative("main", {
    save_api_key: ({ apiKey }) => ((stored = apiKey as string), null),
    get_api_key: () => stored,
    get_deepgram_api_key: () => deepgram,
    save_deepgram_api_key: ({ apiKey }) => ((deepgram = apiKey as string), null),
    diagnose_deepgram: () => "HTTP 401: Invalid credentials",
    ...handlers,
  });
}

let restoreFeatures = () => {};

/** The wizard opened over an idle window's store; returns the store. */
function open(post: PostChat, props: SetupWizardProps = {}, state: Partial<AppState> = {}) {
  restoreFeatures();
  restoreFeatures = provideViewFeatures({ post });
  return renderWithStore(<SetupWizard {...props} />, { state: { wizardOpen: true, ...state } }).store;
}

/** What the window knows of the key once the wizard verified one. */
const keyVerified = (store: ReturnType<typeof open>) => {
  const { apiKey, savedKey, keySaved, aiConnectionVersion, status } = store.getState();
  return { apiKey, savedKey, keySaved, aiConnectionVersion, status };
};
const NOTHING_VERIFIED = { apiKey: "", savedKey: "", keySaved: false, aiConnectionVersion: 0, status: "Desktop foundation ready" };

async function verify(key: string) {
  fireEvent.change(screen.getByLabelText("Groq API key"), { target: { value: key } });
  fireEvent.click(screen.getByRole("button", { name: "Verify & Save" }));
  await flush();
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  restoreFeatures();
  vi.restoreAllMocks();
  delete window.__native;
});

describe("setup wizard, Groq key", () => {
  it("a key refused with 401 makes one request and shows Groq's reply", async () => {
    const fake = keyring();
    const post = vi.fn<PostChat>(async () => reply(401, `{"error":{"message":"Invalid API Key"}}${"x".repeat(300)}`));
    const store = open(post);
    await verify(" gsk_bad ");
    expect(post).toHaveBeenCalledTimes(1);
    expect(post.mock.calls[0][0]).toMatchObject({
      endpoint: groqChatEndpoint,
      apiKey: "gsk_bad",
      body: { model: "openai/gpt-oss-20b", temperature: 1, max_completion_tokens: 48, reasoning_effort: "low", messages: [{ role: "user", content: "Reply OK." }] },
    });
    const body = `{"error":{"message":"Invalid API Key"}}${"x".repeat(300)}`.slice(0, 180);
    expect(screen.getByRole("alert").textContent).toBe(
      `! Groq refused this key (HTTP 401: ${body}). It was not saved; copy the key again from the Groq key page and paste it here.`,
    );
    expect(fake.calls.map((c) => c.command)).not.toContain("save_api_key");
    expect(keyVerified(store)).toEqual(NOTHING_VERIFIED);
    expect(screen.queryByText(/Verified/)).toBeNull();
  });

  it("404 on the first model and 200 on the second verifies with the second", async () => {
    keyring();
    const post = vi.fn<PostChat>(async ({ body }) => (body.model === "openai/gpt-oss-20b" ? reply(404, "model not found") : reply(200, "{}")));
    const store = open(post);
    await verify("gsk_good");
    expect(post.mock.calls.map((c) => c[0].body.model)).toEqual(["openai/gpt-oss-20b", "openai/gpt-oss-120b"]);
    expect(screen.getByText("✓ Verified! Connected (openai/gpt-oss-120b) + Groq Whisper voice enabled automatically.")).toBeTruthy();
    expect(keyVerified(store)).toEqual({
      apiKey: "gsk_good",
      savedKey: "gsk_good",
      keySaved: true,
      aiConnectionVersion: 1,
      status: "Groq AI & Whisper key verified and saved securely.",
    });
    expect(localStorage.getItem("kq4_ai_endpoint")).toBe(groqChatEndpoint);
    expect(localStorage.getItem("kq4_ai_model")).toBe("openai/gpt-oss-120b");
    expect(localStorage.getItem("kq4_speech_model")).toBe("whisper-large-v3-turbo");
    expect((screen.getByLabelText("Groq API key") as HTMLInputElement).value).toBe("");
  });

  it("a saved Groq key shows step 1 verified; one typed but unsaved does not", () => {
    keyring();
    localStorage.setItem("kq4_ai_endpoint", groqChatEndpoint.toUpperCase());
    open(vi.fn(), {}, { apiKey: "gsk_typed", keySaved: false });
    expect(screen.queryByText(/Verified/)).toBeNull();
    cleanup();
    open(vi.fn(), {}, { apiKey: "gsk_saved", savedKey: "gsk_saved", keySaved: true });
    expect(screen.getByText("✓ Verified! Your Groq AI & Voice Pass is saved securely.")).toBeTruthy();
    expect(document.querySelector(".wizard-step.is-done")).toBeTruthy();
  });

  it.each([
    ["a saved key at start", false],
    ["a key verified here", true],
  ])("step 1 is no longer verified once the connection is cleared: %s", async (_name, verifyHere) => {
    keyring();
    let store: ReturnType<typeof open>;
    if (verifyHere) {
      store = open(async () => reply(200, "{}"));
      await verify("gsk_good");
    } else {
      localStorage.setItem("kq4_ai_endpoint", groqChatEndpoint);
      store = open(vi.fn(), {}, { apiKey: "gsk_saved", savedKey: "gsk_saved", keySaved: true });
    }
    expect(document.querySelector(".wizard-step.is-done")).toBeTruthy();
    // What clearing the connection in Settings leaves behind.
    act(() => {
      localStorage.removeItem("kq4_ai_endpoint");
      store.setState({ apiKey: "", savedKey: "", keySaved: false });
    });
    expect(screen.queryByText(/Verified/)).toBeNull();
    expect(screen.queryByLabelText("Done")).toBeNull();
    expect(document.querySelector(".wizard-step.is-done")).toBeNull();
    expect(screen.getByLabelText("Groq API key").getAttribute("placeholder")).not.toMatch(/Key saved securely/);
  });

  // WebKit says "Load failed", Chromium "Failed to fetch": neither tells the user Groq was never reached.
  it.each(["Load failed", "Failed to fetch"])("a network failure (%s) stops the check at once and says the key was not saved", async (platformText) => {
    const fake = keyring();
    const post = vi.fn<PostChat>(async () => {
      throw new TypeError(platformText);
    });
    open(post);
    await verify("gsk_any");
    expect(post).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("alert").textContent).toBe(
      "! Groq could not be reached, so your key was not checked or saved. Check your internet connection, then press Verify & Save again.",
    );
    expect(fake.calls.map((c) => c.command)).not.toContain("save_api_key");
  });

  it("a check Groq leaves unanswered for 15 seconds says so and that the key was not saved", async () => {
    vi.useFakeTimers();
    try {
      keyring();
      open((request) => new Promise((_resolve, reject) => request.signal.addEventListener("abort", () => reject(new Error("aborted")))));
      fireEvent.change(screen.getByLabelText("Groq API key"), { target: { value: "gsk_slow" } });
      fireEvent.click(screen.getByRole("button", { name: "Verify & Save" }));
      await act(() => vi.advanceTimersByTimeAsync(15_000));
      expect(screen.getByRole("alert").textContent).toBe(
        "! Groq did not answer within 15 seconds, so your key was not saved. Check your internet connection, then press Verify & Save again.",
      );
    } finally {
      vi.useRealTimers();
    }
  });

  it("a key every model refuses for another reason names Groq's answer", async () => {
    keyring();
    open(async () => reply(503, "over capacity"));
    await verify("gsk_any");
    expect(screen.getByRole("alert").textContent).toBe("! Groq could not check the key (HTTP 503: over capacity). It was not saved; try again in a moment.");
  });

  it("says Verified only when the keyring holds the key", async () => {
    keyring({ get_api_key: () => null });
    const store = open(async () => reply(200, "{}"));
    await verify("gsk_good");
    expect(screen.getByRole("alert").textContent).toBe("! The key could not be verified in the system keyring.");
    expect(keyVerified(store)).toEqual(NOTHING_VERIFIED);
    expect(document.querySelector(".wizard-step.is-done")).toBeNull();
  });

  it("with storage full, the key is not reported as connected and no settings reach the engine", async () => {
    keyring();
    const store = open(async () => reply(200, "{}"));
    refuseWrites("kq4_speech_model");
    await verify("gsk_good");
    expect(screen.getByRole("alert").textContent).toBe("! The key is saved, but the Groq connection could not be stored on this device.");
    expect(document.querySelector(".wizard-step.is-done")).toBeNull();
    expect(store.getState().savedSpeech).toBeNull();
  });

  it("asks for a key before checking, and its key inputs have autofill off", async () => {
    keyring();
    const post = vi.fn<PostChat>();
    open(post);
    fireEvent.click(screen.getByRole("button", { name: "Verify & Save" }));
    expect(screen.getByRole("alert").textContent).toBe("! Paste your free Groq key first.");
    fireEvent.click(screen.getByRole("button", { name: /Optional: Boost speed/ }));
    for (const input of document.querySelectorAll("input[type=password]")) expect(input.getAttribute("autocomplete")).toBe("off");
    expect(post).not.toHaveBeenCalled();
  });
});

describe("setup wizard, Deepgram key", () => {
  it("a key Deepgram refuses is reported, and the earlier key can be kept", async () => {
    const fake = keyring();
    open(vi.fn());
    fireEvent.click(screen.getByRole("button", { name: /Optional: Boost speed/ }));
    fireEvent.change(screen.getByLabelText("Deepgram API key"), { target: { value: "dg_new" } });
    fireEvent.click(screen.getByRole("button", { name: "Verify Deepgram" }));
    await flush();
    expect(screen.getByText("Deepgram refused this key (HTTP 401: Invalid credentials). It is saved anyway; paste a working key and press Verify Deepgram again.")).toBeTruthy();
    expect(fake.calls.find((c) => c.command === "diagnose_deepgram")?.args).toEqual({
      query: "model=nova-3&language=multi&encoding=linear16&sample_rate=16000&channels=1&punctuate=true",
    });
    fireEvent.click(screen.getByRole("button", { name: "Keep my earlier Deepgram key" }));
    await flush();
    expect(fake.calls.filter((c) => c.command === "save_deepgram_api_key").map((c) => c.args.apiKey)).toEqual(["dg_new", "dg_old"]);
    expect(screen.getByText("Your earlier Deepgram key is saved again.")).toBeTruthy();
  });

  it("hands the engine a Deepgram key only once the keyring took it", async () => {
    keyring({
      save_deepgram_api_key: () => {
        throw "The keyring is locked.";
      },
    });
    const store = open(vi.fn());
    fireEvent.click(screen.getByRole("button", { name: /Optional: Boost speed/ }));
    fireEvent.change(screen.getByLabelText("Deepgram API key"), { target: { value: "dg_new" } });
    fireEvent.click(screen.getByRole("button", { name: "Verify Deepgram" }));
    await flush();
    expect(screen.getByText("Could not save the Deepgram key: The keyring is locked. The key was not kept.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Keep my earlier Deepgram key" })).toBeNull();
    expect(store.getState().savedSpeech).toBeNull();
  });
});

describe("setup wizard, Deepgram notes", () => {
  it.each([
    [
      "offline",
      { diagnose_deepgram: () => "Network error: Could not resolve host: api.deepgram.com" },
      "Deepgram could not be reached (Could not resolve host: api.deepgram.com), so the key was not checked. It is saved and will be tried when you start a session.",
      ["dg_new"],
    ],
    ["a server error", { diagnose_deepgram: () => "HTTP 500: busy" }, "Deepgram returned: HTTP 500: busy. The key is saved.", ["dg_new"]],
    [
      "a failed keyring write",
      {
        save_deepgram_api_key: () => {
          throw "The keyring is locked.";
        },
      },
      "Could not save the Deepgram key: The keyring is locked. The key was not kept.",
      [],
    ],
    [
      "a failed diagnosis",
      {
        diagnose_deepgram: () => {
          throw "No Deepgram API key is saved.";
        },
      },
      "Could not verify Deepgram: No Deepgram API key is saved. The key is saved.",
      ["dg_new"],
    ],
  ])("%s: the note says what happened and whether the key was kept", async (_case, handlers, note, kept) => {
    let saved: string[] = [];
    const record: Record<string, FakeHandler> = { save_deepgram_api_key: ({ apiKey }) => ((saved = [...saved, apiKey as string]), null) };
    keyring({ ...record, ...(handlers as Record<string, FakeHandler>) });
    open(vi.fn());
    fireEvent.click(screen.getByRole("button", { name: /Optional: Boost speed/ }));
    fireEvent.change(screen.getByLabelText("Deepgram API key"), { target: { value: "dg_new" } });
    fireEvent.click(screen.getByRole("button", { name: "Verify Deepgram" }));
    await flush();
    expect(document.querySelector(".wizard-inline-note")?.textContent).toBe(note);
    expect(saved).toEqual(kept);
  });
});

describe("setup wizard, audio check", () => {
  let engine: TestCapture | null = null;
  afterEach(() => {
    engine?.unmount();
    engine = null;
  });

  /** The wizard over a mounted capture engine, which holds the captures the check asks for. */
  async function openWithEngine(options: TestCaptureOptions = {}, state: Partial<AppState> = {}) {
    keyring();
    engine = createTestCapture(options);
    await flush();
    restoreFeatures();
    restoreFeatures = provideViewFeatures({ post: vi.fn() });
    const { session } = renderWithStore(<SetupWizard />, { state: { wizardOpen: true, ...state } });
    session.audioCheckRef.current = engine.core;
    return engine;
  }

  const check = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Test My Mic & Audio" }));
    await flush();
  };
  const devices = (labels: string[]) => labels.map((label, i) => ({ deviceId: `in-${i}`, label }));

  it.each([
    [["USB Mic"], 'Audio ready! Detected "USB Mic" (1 input device) + automatic playback capture.'],
    [["", "B", "C"], 'Audio ready! Detected "Default Microphone" (3 input devices) + automatic playback capture.'],
  ])("names the microphone and counts inputs: %j", async (labels, line) => {
    const t = await openWithEngine({ devices: devices(labels) });
    await check();
    expect(screen.getByText(`✓ ${line}`)).toBeTruthy();
    expect(t.calls.filter((c) => c.command.includes("system_audio"))).toEqual([
      { command: "start_system_audio_capture", args: { chunkSeconds: 8 } },
      { command: "stop_system_audio_capture", args: {} },
    ]);
    expect([t.mic.opened, t.mic.open, t.playback.running]).toEqual([1, 0, null]);
    expect(screen.getByLabelText("Done")).toBeTruthy();
    expect(localStorage.getItem("kq4_audio_verified")).toBe("true");
  });

  it("starts the playback capture with the capture engine's segment length", async () => {
    const t = await openWithEngine({ preferences: { segmentSeconds: 15 } });
    await check();
    expect(t.calls.find((c) => c.command === "start_system_audio_capture")?.args).toEqual({ chunkSeconds: 15 });
    expect(screen.getByText(/Audio ready!/)).toBeTruthy();
  });

  it("a refusal of the native side reads as a sentence, not as the refusal's text", async () => {
    await openWithEngine({
      devices: devices(["Mic"]),
      handlers: {
        start_system_audio_capture: () => {
          throw "invalid args `chunkSeconds` for command `start_system_audio_capture`: invalid value: integer `-1`, expected u32";
        },
      },
    });
    await check();
    expect(screen.getByRole("alert").textContent).toBe(
      '! Detected "Mic" (1 input device), but playback capture could not be checked: the program refused the check\'s request. Please report this problem.',
    );
    expect(localStorage.getItem("kq4_audio_verified")).toBeNull();
  });

  it("a playback capture that does not start is a failed check, and the check stops nothing it did not start", async () => {
    const t = await openWithEngine({
      devices: devices(["Mic"]),
      handlers: {
        start_system_audio_capture: () => {
          throw "Could not start computer audio capture: no threads left";
        },
      },
    });
    await check();
    expect(screen.getByRole("alert").textContent).toBe(
      '! Detected "Mic" (1 input device), but playback capture did not start: Could not start computer audio capture: no threads left',
    );
    expect(t.commands()).not.toContain("stop_system_audio_capture");
    expect(screen.queryByText(/Audio ready/)).toBeNull();
    expect(screen.queryByLabelText("Done")).toBeNull();
    expect(screen.getByRole("button", { name: "Test My Mic & Audio" })).toBeTruthy();
    expect(localStorage.getItem("kq4_audio_verified")).toBeNull();
  });

  // [who holds the captures, the line, the tick]
  it.each([
    [
      "the running session",
      async (t: TestCapture) => t.core.startSession(),
      "✓ The microphone is in use by the running session; not checked. Playback capture is in use by the running session; not checked.",
      false,
    ],
    [
      "Settings' playback test",
      async (t: TestCapture) => t.core.testPlayback(),
      '✓ Audio ready! Detected "Headset Microphone" (1 input device). Playback capture is in use by the playback test in Settings; not checked.',
      true,
    ],
    [
      "Settings' microphone test",
      async (t: TestCapture) => t.core.testMicrophone(),
      "✓ The microphone is in use by the microphone test in Settings; not checked. Automatic playback capture works.",
      false,
    ],
  ])("a capture held by %s is not checked, and the line says so", async (_holder, hold, line, ticked) => {
    const t = await openWithEngine();
    await hold(t);
    const before = { mic: t.mic.opened, playback: t.playback.running, calls: t.calls.length };
    await check();
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByLabelText("Done") !== null).toBe(ticked);
    expect(t.mic.opened).toBe(before.mic + (line.includes("Detected") ? 1 : 0));
    expect(t.playback.running).toBe(before.playback);
    expect(t.calls.slice(before.calls).map((c) => c.command).filter((c) => c === "stop_system_audio_capture")).toHaveLength(
      before.playback === null ? 1 : 0,
    );
    // The step shown done is stored so: the next window shows it done too.
    expect(localStorage.getItem("kq4_audio_verified")).toBe(ticked ? "true" : null);
    cleanup();
    open(vi.fn());
    expect(screen.getByRole("button", { name: ticked ? "Re-test Mic & Audio" : "Test My Mic & Audio" })).toBeTruthy();
  });

  it.each([
    ["WebKit's refusal with no microphone", new DOMException("Invalid constraint", "OverconstrainedError"), [], "! No microphone was found. Connect a microphone or headset, check that your system lists it, then press Test My Mic & Audio again."],
    ["NotFoundError", new DOMException("Requested device not found", "NotFoundError"), ["x"], "! No microphone was found. Connect a microphone or headset, check that your system lists it, then press Test My Mic & Audio again."],
    ["a busy microphone", new DOMException("Could not start audio source", "NotReadableError"), ["Mic"], "! The microphone could not be opened: Could not start audio source. Check your system's sound settings, then press Test My Mic & Audio again."],
    ["a blocked microphone", new DOMException("Permission denied", "NotAllowedError"), [], "! Microphone access blocked: Permission denied. Check your system's sound and privacy settings for microphone access."],
  ])("names the failure as it is: %s", async (_case, failure, inputs, line) => {
    const t = await openWithEngine({
      devices: devices(inputs),
      openMicrophone: async () => {
        throw failure;
      },
    });
    await check();
    expect(screen.getByRole("alert").textContent).toBe(line);
    expect(t.commands()).not.toContain("start_system_audio_capture");
    expect(localStorage.getItem("kq4_audio_verified")).toBeNull();
  });

  it("says so when the capture engine is not mounted yet", async () => {
    keyring();
    open(vi.fn());
    await check();
    expect(screen.getByRole("alert").textContent).toBe("! Audio capture is not ready yet. Try again in a moment.");
  });
});
