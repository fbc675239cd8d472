// Generated sequences of what the user and the devices do to the two captures:
// after every step, what the capture engine and the panels say runs is what runs
// on the fake native side (one slot per kind), and a running session's captures run.
import fc from "fast-check";
import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTestCapture, type TestCapture } from "../test/fakeCapture";
import { AudioDevicePanels } from "../transcript/settings/AudioDevicePanels";
import { checkAudioDevices, type AudioCheck } from "../views/settings/setupWizard";
import { MICROPHONE_LOST, playbackLost } from "./captureCore";

type Action =
  | { kind: "testMicrophone" | "stopMicrophoneTest" | "testPlayback" | "stopPlaybackTest" | "startSession" | "stopSession" }
  | { kind: "wizardCheck"; overlapping: boolean }
  | { kind: "captureFails" }
  | { kind: "microphoneEnds"; noneLeft: boolean }
  | { kind: "plugIn" };

const action: fc.Arbitrary<Action> = fc.oneof(
  fc.constantFrom<Action>(
    { kind: "testMicrophone" },
    { kind: "stopMicrophoneTest" },
    { kind: "testPlayback" },
    { kind: "stopPlaybackTest" },
    { kind: "startSession" },
    { kind: "stopSession" },
    { kind: "captureFails" },
    { kind: "plugIn" },
  ),
  fc.record({ kind: fc.constant("wizardCheck" as const), overlapping: fc.boolean() }),
  fc.record({ kind: fc.constant("microphoneEnds" as const), noneLeft: fc.boolean() }),
);

const MICROPHONE = { deviceId: "mic-1", label: "Headset Microphone" };

/** What a running session was told it lost: the other captures must run. */
interface Losses {
  microphone: boolean;
  playback: boolean;
}

const settleAll = () => vi.advanceTimersByTimeAsync(2_000);

/** What the panels show for the engine's snapshot. */
function panelText(t: TestCapture): { text: string; micButtonDisabled: boolean } {
  const view = t.core.view;
  const shown = render(
    <AudioDevicePanels
      devices={view.devices}
      selectedMic={view.selectedMic}
      onSelectMic={() => {}}
      onRefreshDevices={() => {}}
      micPermission={view.micPermission}
      micHolder={view.micHolder}
      levels={t.core.levels}
      onTestMicrophone={() => {}}
      onStopMicrophone={() => {}}
      onRequestMicAccess={() => {}}
      playbackHolder={view.playbackHolder}
      sessionRunning={view.sessionRunning}
      onStartPlayback={() => {}}
      onStopPlayback={() => {}}
      playbackFormat={view.playbackFormat}
      playbackStatus={view.playbackStatus}
      setupStatus={view.setupStatus}
    />,
  );
  const buttons = [...shown.container.querySelectorAll("button")];
  const micButton = buttons.find((button) => /microphone test|Test microphone/.test(button.textContent ?? ""));
  const seen = { text: shown.container.textContent ?? "", micButtonDisabled: micButton?.disabled ?? false };
  shown.unmount();
  return seen;
}

function checkAgreement(t: TestCapture, losses: Losses, step: string): void {
  const { view } = t.core;
  const micRuns = t.mic.open === 1;
  const playbackRuns = t.playback.running !== null && !t.playback.failed;
  expect(t.mic.open, step).toBeLessThanOrEqual(1);
  expect(view.micHolder !== null, `${step}: the engine's microphone`).toBe(micRuns);
  expect(view.playbackHolder !== null, `${step}: the engine's playback`).toBe(playbackRuns);
  // A failed capture is stopped by its holder: the slot never keeps one.
  expect(t.playback.failed, `${step}: a failed capture left in the slot`).toBe(false);

  const panels = panelText(t);
  expect(panels.text.includes("Connected"), `${step}: "Connected"`).toBe(playbackRuns);
  expect(panels.text.includes("Microphone test active"), `${step}: the microphone line`).toBe(view.micHolder === "test");
  expect(panels.text.includes("Microphone in use by the running session"), `${step}: the microphone line`).toBe(view.micHolder === "session");
  expect(panels.micButtonDisabled, `${step}: the microphone button`).toBe(view.sessionRunning);

  if (t.core.inSession) {
    expect(view.micHolder === "session" || losses.microphone, `${step}: the session's microphone`).toBe(true);
    expect(view.playbackHolder === "session" || losses.playback, `${step}: the session's playback`).toBe(true);
  }
}

async function run(t: TestCapture, step: Action, losses: Losses, devices: { deviceId: string; label: string }[]): Promise<void> {
  const { core } = t;
  switch (step.kind) {
    case "testMicrophone":
    case "testPlayback":
      await core[step.kind]().catch(() => {});
      return;
    case "stopMicrophoneTest":
    case "stopPlaybackTest":
      await core[step.kind]();
      return;
    case "startSession":
      // The frame starts only from idle.
      if (core.view.sessionRunning) return;
      losses.microphone = false;
      losses.playback = false;
      await core.startSession().catch(() => {});
      return;
    case "stopSession":
      if (!core.view.sessionRunning) return;
      await Promise.all([core.stopSession(), settleAll()]);
      return;
    case "wizardCheck": {
      const heldBefore = { microphone: core.view.micHolder, playback: core.view.playbackHolder };
      const checking = checkAudioDevices(core);
      // Overlapping: a session starts while the check runs.
      if (step.overlapping && !core.view.sessionRunning) {
        losses.microphone = false;
        losses.playback = false;
        await core.startSession().catch(() => {});
      }
      const outcome: AudioCheck = await checking;
      await settleAll();
      const said = outcome.ok ? outcome.line : outcome.error;
      // A microphone that cannot open ends the check before the playback capture.
      const microphoneFailed = !outcome.ok && !/playback capture/.test(said);
      if (heldBefore.playback !== null && !microphoneFailed) expect(said).toMatch(/Playback capture is in use by .*; not checked\./);
      if (heldBefore.microphone !== null) expect(said).toMatch(/The microphone is in use by .*; not checked/);
      return;
    }
    case "captureFails":
      if (t.playback.running === null || t.playback.failed) return;
      const sessionHeld = core.view.playbackHolder === "session" && core.inSession;
      const banners = t.banners.length;
      t.failPlayback();
      await settleAll();
      if (sessionHeld) {
        losses.playback = true;
        expect(t.banners.slice(banners)).toEqual([playbackLost("Computer audio capture failed: the sound server went away")]);
      }
      return;
    case "microphoneEnds": {
      if (!t.mic.sink) return;
      if (step.noneLeft) devices.length = 0;
      const sessionHeld = core.view.micHolder === "session" && core.inSession;
      const banners = t.banners.length;
      t.mic.sink.ended();
      await settleAll();
      if (sessionHeld && devices.length === 0) {
        losses.microphone = true;
        expect(t.banners.slice(banners)).toEqual([MICROPHONE_LOST]);
        expect(core.view.transcriptionStatus).toBe(MICROPHONE_LOST);
      }
      return;
    }
    case "plugIn":
      if (devices.length === 0) devices.push(MICROPHONE);
      return;
  }
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("generated sequences over both captures", () => {
  it("after every step the engine and the panels say what runs on the native side, and a session's captures run", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(action, { minLength: 1, maxLength: 14 }), async (steps) => {
        const devices = [MICROPHONE];
        const t = createTestCapture({ devices });
        const losses: Losses = { microphone: false, playback: false };
        try {
          await settleAll();
          for (const [i, step] of steps.entries()) {
            const name = `step ${i + 1} (${JSON.stringify(step)})`;
            await run(t, step, losses, devices);
            await settleAll();
            checkAgreement(t, losses, name);
          }
        } finally {
          t.unmount();
          await settleAll();
        }
        // Removal lets go of everything the engine held.
        expect([t.mic.open, t.playback.running]).toEqual([0, null]);
      }),
      { numRuns: 100 },
    );
    // A cap for a loaded machine, not a measure: a run takes a few seconds alone.
  }, 180_000);
});
