import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CaptureEngineProps } from "../session/captureEngine";
import type { StepRef } from "../session/sessionController";
import { createFakeWorld } from "../test/fakeCapture";
import { CaptureEngineView } from "./CaptureEngineView";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

function props(change: Partial<CaptureEngineProps> = {}): CaptureEngineProps & { boundaries: Set<() => void> } {
  const boundaries = new Set<() => void>();
  return {
    apiKey: "",
    companyId: 5,
    callAssistActive: false,
    startCaptureRef: { current: null } as StepRef,
    stopCaptureRef: { current: null } as StepRef,
    activeView: "settings",
    developerMode: true,
    workMode: "call-center",
    onTranscript: () => {},
    onCallFinished: () => {},
    onTranscriptionStatus: () => {},
    onSessionBoundary: (listener) => {
      boundaries.add(listener);
      return () => boundaries.delete(listener);
    },
    boundaries,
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
    expect(p.boundaries.size).toBe(1);
    view.unmount();
    expect(p.startCaptureRef.current).toBeNull();
    expect(p.boundaries.size).toBe(0);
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

  it("drops a microphone final held for its echo recheck when the session crosses a boundary", async () => {
    vi.useFakeTimers();
    try {
      const onTranscript = vi.fn();
      const world = createFakeWorld();
      const p = props({ onTranscript });
      render(<CaptureEngineView {...p} deps={world.deps} />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      act(() => world.emit("streaming-transcript-update", { speaker: "Agent", text: "Let me check that order.", isFinal: true, engine: "sherpa-onnx" }));
      for (const boundary of p.boundaries) boundary();
      await act(() => vi.advanceTimersByTimeAsync(1_500));
      expect(onTranscript).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
