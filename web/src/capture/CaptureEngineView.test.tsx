import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CaptureEngineProps } from "../session/captureEngine";
import { createSessionController, type StepRef } from "../session/sessionController";
import { createAppStore } from "../state/appState";
import { createFakeWorld } from "../test/fakeCapture";
import { installFakeNative } from "../test/fakeNative";
import type { TranscriptSegment } from "../transcript/segment";
import { CaptureEngineView } from "./CaptureEngineView";
import { EARLIER_KEY_SAVED, SAVED_KEY_TESTED } from "./liveStreaming";

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__native;
});

const READY = { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };
const final = (text: string) => ({ type: "Results", is_final: true, speech_final: true, channel: { alternatives: [{ transcript: text, words: [] }] } });

function props(change: Partial<CaptureEngineProps> = {}): CaptureEngineProps {
  return {
    apiKey: "",
    companyId: 5,
    callAssistActive: false,
    startCaptureRef: { current: null } as StepRef,
    stopCaptureRef: { current: null } as StepRef,
    audioCheckRef: { current: null },
    activeView: "settings",
    developerMode: true,
    workMode: "call-center",
    onTranscript: () => {},
    onCallFinished: () => {},
    onTranscriptionStatus: () => {},
    onBanner: () => {},
    ...change,
  };
}

describe("the engine as the frame mounts it", () => {
  it("fills the session references, loads the saved key and the devices, and lets go at removal", async () => {
    const world = createFakeWorld({ handlers: { get_deepgram_api_key: () => "dg-saved" } });
    const p = props();
    const view = render(<CaptureEngineView {...p} deps={world.deps} />);
    expect(typeof p.startCaptureRef.current).toBe("function");
    expect(typeof p.stopCaptureRef.current).toBe("function");
    expect(await screen.findByRole("button", { name: "Update saved Deepgram key" })).toBeTruthy();
    expect(await screen.findByText("AVAILABLE MICROPHONES · 1 FOUND")).toBeTruthy();
    expect(localStorage.getItem("kq4_selected_mic")).toBe("mic-1");
    view.unmount();
    expect(p.startCaptureRef.current).toBeNull();
  });

  it.each([
    [true, "settings", true],
    [true, "audio", false],
    [false, "settings", false],
  ] as const)("developer mode %s in %s shows the transcription panels: %s", (developerMode, activeView, shown) => {
    render(<CaptureEngineView {...props({ developerMode, activeView })} deps={createFakeWorld().deps} />);
    expect(screen.queryByRole("heading", { name: "Live transcription and offline backup" }) !== null).toBe(shown);
    expect(screen.getByRole("heading", { name: "Agent microphone" })).toBeTruthy();
  });

  it("a Deepgram key typed while an earlier save is under way is neither shown saved nor replaced by the earlier one", async () => {
    let finishSave = () => {};
    const world = createFakeWorld({
      handlers: {
        get_deepgram_api_key: () => null,
        save_deepgram_api_key: () => new Promise((resolve) => (finishSave = () => resolve(null))),
      },
    });
    const p = props();
    render(<CaptureEngineView {...p} deps={world.deps} />);
    const field = screen.getByPlaceholderText("Paste your Deepgram API key");
    fireEvent.change(field, { target: { value: "dg-first" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Deepgram key" }));
    fireEvent.change(field, { target: { value: "dg-second" } });
    await act(async () => finishSave());
    expect(screen.getByRole("button", { name: "Save Deepgram key" })).toBeTruthy();
    expect(screen.getByText(EARLIER_KEY_SAVED)).toBeTruthy();
    // The next session uses the key on screen.
    await act(() => p.startCaptureRef.current!());
    expect(world.sockets.map((socket) => socket.protocols)).toEqual([
      ["token", "dg-second"],
      ["token", "dg-second"],
    ]);
    await act(() => p.stopCaptureRef.current!());
  });

  it("a Deepgram test with another key typed says it tested the saved one", async () => {
    const world = createFakeWorld({ handlers: { get_deepgram_api_key: () => "dg-saved" } });
    render(<CaptureEngineView {...props()} deps={world.deps} />);
    await screen.findByRole("button", { name: "Update saved Deepgram key" });
    const test = async () => {
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Test Deepgram" })));
      return screen.getByText(/English: works/).textContent;
    };
    expect(await test()).toBe("English: works · Auto (English/Tagalog): works · Tagalog: works");
    fireEvent.change(screen.getByPlaceholderText("Paste your Deepgram API key"), { target: { value: "dg-typed" } });
    expect(await test()).toBe(`${SAVED_KEY_TESTED}English: works · Auto (English/Tagalog): works · Tagalog: works`);
  });

  it("keeps the download button disabled until the download reports its end", async () => {
    const world = createFakeWorld();
    render(<CaptureEngineView {...props()} deps={world.deps} />);
    const button = () => screen.getByRole("button", { name: /Download local English backup|Downloading|Local English backup ready/u }) as HTMLButtonElement;
    await act(async () => fireEvent.click(button()));
    act(() => world.emit("local-asr-install-status", { state: "downloading", message: "Downloading the local English backup model…", percent: 0 }));
    expect(button().disabled).toBe(true);
    act(() => world.emit("local-asr-install-status", { state: "ready", message: "Local English backup is ready.", percent: 100 }));
    expect(button().textContent).toBe("Local English backup ready");
  });

  it("saves each side's last sentence at Stop against that call, and shows nothing of it in the next session", async () => {
    vi.useFakeTimers();
    try {
      installFakeNative("main", { show_coach_window: () => null, hide_coach_window: () => null });
      const store = createAppStore({ companies: [READY], activeCompanyId: READY.id, workMode: "call-center" });
      const controller = createSessionController(store, { confirmSwitch: async () => true });
      let nextCall = 11;
      const world = createFakeWorld({ handlers: { create_call: () => ({ id: nextCall++ }) } });
      const shown: TranscriptSegment[] = [];
      const { startCaptureRef, stopCaptureRef } = controller;
      const p = props({ startCaptureRef, stopCaptureRef, onTranscript: (s) => void shown.push(s) });
      render(<CaptureEngineView {...p} deps={world.deps} />);
      const run = async (step: Promise<void>, ms = 0) => {
        await act(() => vi.advanceTimersByTimeAsync(ms));
        await act(() => step);
      };
      await run(controller.toggleSession());
      expect(store.getState().session).toBe("running");

      world.socketFor("Customer")!.message(final("Where is my order?"));
      world.socketFor("Agent")!.message(final("Let me check that for you."));
      await act(() => vi.advanceTimersByTimeAsync(150));
      const agent = world.socketFor("Agent")!;
      const stopping = controller.toggleSession();
      agent.message(final("It ships on Monday."));
      await run(stopping, 1_500);

      const saves = () => world.calls.filter((c) => c.command === "save_transcript_segment").map((c) => [c.args.callId, c.args.speaker, c.args.text]);
      expect(saves()).toEqual([
        [11, "Customer", "Where is my order?"],
        [11, "Agent", "Let me check that for you."],
        [11, "Agent", "It ships on Monday."],
      ]);
      const order = world.calls.map((c) => c.command).filter((c) => c === "save_transcript_segment" || c === "finish_call");
      expect(order.at(-1)).toBe("finish_call");

      const before = shown.length;
      await run(controller.toggleSession());
      await act(() => vi.advanceTimersByTimeAsync(5_000));
      expect(shown.slice(before)).toEqual([]);
      expect(saves()).toHaveLength(3);
      expect(world.calls.filter((c) => c.command === "create_call")).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
