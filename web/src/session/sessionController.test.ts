import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative } from "../test/fakeNative";
import { createAppStore, selectStatusFailed, selectViewBanner, type AppStore } from "../state/appState";
import { createSessionController } from "./sessionController";
import { createFrame } from "../state/frame";

const READY = { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };

function deferred() {
  let resolve = () => {};
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

/** A controller over a fresh store, with an engine whose stop finishes when the test says. */
function setup(mode: "call-center" | "interview" = "call-center") {
  const native = installFakeNative("main", { show_coach_window: () => null, hide_coach_window: () => null });
  const store: AppStore = createAppStore({ companies: [READY], activeCompanyId: READY.id, workMode: mode });
  const confirmSwitch = vi.fn(async () => true);
  const controller = createSessionController(store, { confirmSwitch });
  const onCallFinished = vi.fn();
  let stopGate = deferred();
  const engine = {
    start: vi.fn(async () => {}),
    stop: vi.fn(async () => {
      await stopGate.promise;
      onCallFinished();
    }),
  };
  controller.startCaptureRef.current = engine.start;
  controller.stopCaptureRef.current = engine.stop;
  return {
    native,
    store,
    controller,
    engine,
    onCallFinished,
    confirmSwitch,
    finishStop: () => stopGate.resolve(),
    holdNextStop: () => (stopGate = deferred()),
  };
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.useRealTimers();
  delete window.__native;
});

describe("session controller", () => {
  it("a second Stop during a stop joins it: one engine stop, one finished call", async () => {
    const { store, controller, engine, onCallFinished, finishStop, native } = setup();
    await controller.toggleSession();
    expect(store.getState().session).toBe("running");

    const first = controller.toggleSession();
    const second = controller.toggleSession();
    expect(store.getState().session).toBe("stopping");
    finishStop();
    await Promise.all([first, second]);

    expect(engine.stop).toHaveBeenCalledTimes(1);
    expect(onCallFinished).toHaveBeenCalledTimes(1);
    expect(store.getState().session).toBe("idle");
    expect(native.calls.filter((call) => call.command === "hide_coach_window")).toHaveLength(1);
  });

  it("a start asked for during a stop waits for the stop to end", async () => {
    const { store, controller, engine, finishStop } = setup();
    await controller.toggleSession();
    const stop = controller.toggleSession();
    const start = controller.startSession();
    await Promise.resolve();
    expect(engine.start).toHaveBeenCalledTimes(1);

    finishStop();
    await Promise.all([stop, start]);
    expect(engine.stop).toHaveBeenCalledTimes(1);
    expect(engine.start).toHaveBeenCalledTimes(2);
    expect(engine.start.mock.invocationCallOrder[1]).toBeGreaterThan(engine.stop.mock.invocationCallOrder[0]);
    expect(store.getState().session).toBe("running");
  });

  it("a mode switch during a stop neither asks nor stops again, and lands after the stop", async () => {
    const { store, controller, engine, confirmSwitch, finishStop } = setup();
    await controller.toggleSession();
    const stop = controller.toggleSession();
    const switching = controller.switchWorkMode("interview");
    await Promise.resolve();
    expect(store.getState().workMode).toBe("call-center");

    finishStop();
    await Promise.all([stop, switching]);
    expect(confirmSwitch).not.toHaveBeenCalled();
    expect(engine.stop).toHaveBeenCalledTimes(1);
    expect(store.getState()).toMatchObject({ workMode: "interview", view: "dashboard", session: "idle" });
  });

  it.each([
    ["confirmed", true, "interview", 1],
    ["cancelled", false, "call-center", 0],
  ])("a mode switch while running, %s", async (_name, yes, mode, stops) => {
    const { store, controller, engine, confirmSwitch, finishStop } = setup();
    confirmSwitch.mockResolvedValue(yes);
    await controller.toggleSession();
    finishStop();
    await controller.switchWorkMode("interview");
    expect(confirmSwitch).toHaveBeenCalledWith("Duri Vizide is still running. End this session and switch modes?");
    expect(engine.stop).toHaveBeenCalledTimes(stops);
    expect(store.getState().workMode).toBe(mode);
  });

  it("a start while starting does nothing; a mode switch then is refused with its message", async () => {
    const { store, controller, engine } = setup();
    const started = deferred();
    engine.start.mockImplementation(() => started.promise);
    const first = controller.toggleSession();
    await controller.toggleSession();
    await controller.switchWorkMode("interview");
    expect(store.getState().banner).toBe("Please wait for the audio session to finish starting before switching modes.");
    started.resolve();
    await first;
    expect(engine.start).toHaveBeenCalledTimes(1);
    expect(store.getState().workMode).toBe("call-center");
  });

  it.each([
    ["Stop", async (c: ReturnType<typeof setup>) => c.controller.toggleSession()],
    ["a confirmed mode switch", async (c: ReturnType<typeof setup>) => c.controller.switchWorkMode("interview")],
  ])("after %s the device line no longer says the session transcribes", async (_name, end) => {
    const c = setup();
    const { store, controller, engine, finishStop } = c;
    engine.start.mockImplementation(async () => store.setState({ transcriptionStatus: "Deepgram is transcribing microphone and playback live." }));
    await controller.toggleSession();
    const ending = end(c);
    // A last final drained while stopping still reports.
    store.setState({ transcriptionStatus: "Customer live phrase received." });
    finishStop();
    await ending;
    expect(store.getState().session).toBe("idle");
    expect(store.getState().transcriptionStatus).toBe("Automatic transcription will start with Duri Vizide.");
    // Nor does the footer say it is listening.
    expect(store.getState().status).toBe("Duri Vizide stopped.");
  });

  it("a failed start's reason does not follow a mode switch into the other dashboard's device line", async () => {
    const { store, controller, engine } = setup("interview");
    engine.start.mockRejectedValue(new Error("No microphone"));
    await controller.toggleSession();
    expect(selectStatusFailed(store.getState())).toBe(true);
    await controller.switchWorkMode("call-center");
    expect(store.getState()).toMatchObject({ workMode: "call-center", transcriptionStatus: "Automatic transcription will start with Duri Vizide." });
    // Nor does its red status line, which spoke of the mode left behind.
    expect(store.getState().status).toBe("Desktop foundation ready");
    expect(selectStatusFailed(store.getState())).toBe(false);
  });

  it("a failed start goes back to idle with the reason in the banner and the device status", async () => {
    const { store, controller, engine, native } = setup("interview");
    engine.start.mockRejectedValue(new Error("No microphone"));
    await controller.toggleSession();
    const message = "Ravirudor Aziduzara could not start: No microphone";
    expect(store.getState()).toMatchObject({ session: "idle", banner: message, transcriptionStatus: message, coachDetached: false });
    expect(native.calls.map((call) => call.command)).not.toContain("show_coach_window");
  });

  it("a second failed start while the user is on another view heads the dashboard, not that view", async () => {
    const { store, controller, engine } = setup();
    const unfollow = createFrame(store).follow();
    engine.start.mockRejectedValue(new Error("No microphone"));
    await controller.toggleSession();
    store.setState({ view: "settings" });
    await controller.toggleSession();
    expect(selectViewBanner(store.getState())).toBe("");
    store.setState({ view: "dashboard" });
    expect(selectViewBanner(store.getState())).toBe("Duri Vizide could not start: No microphone");
    unfollow();
  });

  it("a failed start hides a floating window the user opened before it", async () => {
    const { store, controller, engine, native } = setup();
    const frame = createFrame(store);
    await frame.detachLiveCoach();
    expect(localStorage.getItem("kq4_coach_detached")).toBe("true");
    engine.start.mockRejectedValue(new Error("No playback device"));
    await controller.toggleSession();
    expect(store.getState()).toMatchObject({ session: "idle", coachDetached: false });
    expect(localStorage.getItem("kq4_coach_detached")).toBe("false");
    expect(native.calls.map((call) => call.command)).toEqual(["show_coach_window", "hide_coach_window"]);
  });
});
