// The two captures as a new user meets them in the whole main window: the
// session, Settings' tests and the setup wizard's check all go through the
// capture engine, over a fake native side with one playback slot.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MainWindow } from "../app/MainWindow";
import type { CaptureEngineProps } from "../session/captureEngine";
import { createFakeWorld, createTestCapture, type FakeWorld } from "../test/fakeCapture";
import { installMainWindowNative, READY_COMPANY } from "../test/mainWindowNative";
import { settle } from "../test/settle";
import { MICROPHONE_LOST, MICROPHONE_REOPENED, MICROPHONE_TEST_ENDED, playbackLost } from "./captureCore";
import { CaptureEngineView } from "./CaptureEngineView";


/** The main window with the real capture engine over `world`; the bridge's playback commands reach the same slot. */
async function openWindow(world: FakeWorld) {
  installMainWindowNative({
    get_deepgram_api_key: () => "dg-key",
    start_system_audio_capture: (args) => world.deps.invoke("start_system_audio_capture", args),
    stop_system_audio_capture: () => world.deps.invoke("stop_system_audio_capture"),
  });
  localStorage.setItem("kq4_active_company_id", String(READY_COMPANY.id));
  const Engine = (props: CaptureEngineProps) => <CaptureEngineView {...props} deps={world.deps} />;
  render(<MainWindow engine={Engine} />);
  await settle();
}

const nav = async (view: string) => {
  fireEvent.click(document.querySelector(`[data-tour="nav-${view}"]`)!);
  await settle();
};
const click = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
};
const status = () => screen.getByRole("status", { name: "Status" }).textContent;
const playbackRuns = (world: FakeWorld) => world.playback.running !== null && !world.playback.failed;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("kq4_tutorial_disabled", "true");
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__native;
});

describe("one owner per capture, as a new user meets it", () => {
  it("the wizard's check meets Settings' playback test: it says so, stops nothing, and the next call hears the other party", async () => {
    const world = createFakeWorld();
    await openWindow(world);
    await nav("settings");
    await click("Test playback audio");
    expect(world.playback.running).toBe(1);

    await click(/Open Setup Wizard/);
    await click("Test My Mic & Audio");
    expect(world.playback.running).toBe(1);
    expect(screen.getByText(/Playback capture is in use by the playback test in Settings; not checked\./)).toBeTruthy();
    expect(screen.getByText("Connected")).toBeTruthy();
    await click("Close setup wizard");

    await nav("dashboard");
    await click("Start Duri Vizide");
    await settle(100);
    expect(status()).toBe("Duri Vizide is listening to microphone and playback.");
    expect(playbackRuns(world)).toBe(true);
    // The session took the test's capture over instead of restarting it.
    expect(world.playback.started).toBe(1);
    expect(world.mic.open).toBe(1);
  });

  it("during a session the microphone test cannot be stopped from Settings, and the panel says the session holds the microphone", async () => {
    const world = createFakeWorld();
    await openWindow(world);
    await click("Start Duri Vizide");
    await settle(100);
    await nav("settings");
    const button = screen.getByRole("button", { name: /Test microphone|Stop microphone test/ }) as HTMLButtonElement;
    fireEvent.click(button);
    await settle();
    expect(world.mic.open).toBe(1);
    expect(button.disabled).toBe(true);
    expect(screen.getByText("Microphone in use by the running session")).toBeTruthy();
  });

  it.each([
    ["another microphone is there: the default one is reopened", true, MICROPHONE_REOPENED, 1],
    ["no microphone is left: the other side goes on and the loss is said", false, MICROPHONE_LOST, 0],
  ])("a microphone that ends mid-session: %s", async (_case, left, text, open) => {
    const devices = [{ deviceId: "mic-1", label: "Headset Microphone" }];
    const world = createFakeWorld({ devices });
    await openWindow(world);
    await click("Start Duri Vizide");
    await settle(100);
    expect(world.mic.deviceIds).toEqual(["mic-1"]);
    if (!left) devices.length = 0;
    world.mic.sink!.ended();
    await settle(100);
    expect(world.mic.open).toBe(open);
    if (left) expect(world.mic.deviceIds).toEqual(["mic-1", ""]);
    expect(playbackRuns(world)).toBe(true);
    expect(screen.getByRole("button", { name: "Stop Duri Vizide" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain(text);
    expect(document.body.textContent).toContain(text);
  });

  it("a playback capture that fails mid-session is said where the user looks; the microphone goes on", async () => {
    const world = createFakeWorld();
    await openWindow(world);
    await click("Start Duri Vizide");
    await settle(100);
    world.failPlayback("the sound server went away");
    await settle(100);
    expect(world.playback.running).toBeNull();
    expect(world.mic.open).toBe(1);
    expect(screen.getByRole("button", { name: "Stop Duri Vizide" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain(playbackLost("Computer audio capture failed: the sound server went away"));
  });
});

describe("the playback capture's events, told apart by the capture's number", () => {
  it("a stopped capture's failure that arrives while the next start awaits its reply stops nothing", async () => {
    let reply: (value: unknown) => void = () => {};
    let started = 0;
    const t = createTestCapture({
      handlers: {
        start_system_audio_capture: () => {
          started += 1;
          return started === 1 ? { capture: 1 } : new Promise((resolve) => (reply = resolve));
        },
        stop_system_audio_capture: () => null,
      },
    });
    await settle();
    await t.core.testPlayback();
    await t.core.stopPlaybackTest();
    const stopsBefore = t.commands().filter((c) => c === "stop_system_audio_capture").length;
    const starting = t.core.testPlayback();
    await settle();
    t.emitOf(1, "native-playback-status", "Computer audio capture failed: the sound server did not answer in time");
    t.emitOf(2, "native-playback-status", "Listening to the default playback device.");
    reply({ capture: 2 });
    await starting;
    await settle();
    expect(t.commands().filter((c) => c === "stop_system_audio_capture")).toHaveLength(stopsBefore);
    expect(t.core.view.playbackHolder).toBe("test");
    expect(t.core.view.playbackStatus).not.toMatch(/failed/);
    // Its own failure is its holder's to stop.
    t.emitOf(2, "native-playback-status", "Computer audio capture failed: no device");
    await settle();
    expect(t.commands().filter((c) => c === "stop_system_audio_capture")).toHaveLength(stopsBefore + 1);
    expect(t.core.view.playbackHolder).toBeNull();
    t.unmount();
  });

  it("a Settings microphone test whose microphone goes away ends and says so", async () => {
    const t = createTestCapture();
    await settle();
    await t.core.testMicrophone();
    t.mic.sink!.ended();
    await settle();
    expect([t.mic.open, t.core.view.micHolder, t.core.view.setupStatus]).toEqual([0, null, MICROPHONE_TEST_ENDED]);
    expect(t.banners).toEqual([]);
    t.unmount();
  });
});
