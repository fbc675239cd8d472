import { chooseOption, choiceLabels, shownChoice } from "../../test/fancySelect";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createStore } from "../../state/store";
import { AudioDevicePanels, HEADSET_NOTE, type AudioDevicePanelsProps } from "./AudioDevicePanels";
import { TranscriptionPanels, type TranscriptionPanelsProps } from "./TranscriptionPanels";
import { useTranscriptionPreferences } from "./useTranscriptionPreferences";
import { defaultSpeechEndpoint } from "../preferences";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

function audioProps(overrides: Partial<AudioDevicePanelsProps> = {}): AudioDevicePanelsProps {
  return {
    devices: [
      { deviceId: "built-in", label: "Built-in Audio Analog Stereo" },
      { deviceId: "usb", label: "" },
    ],
    selectedMic: "built-in",
    onSelectMic: vi.fn(),
    onRefreshDevices: vi.fn(),
    micPermission: "unknown",
    micHolder: null,
    levels: createStore({ micLevel: 0, playbackLevel: 0 }),
    onTestMicrophone: vi.fn(),
    onStopMicrophone: vi.fn(),
    onRequestMicAccess: vi.fn(),
    playbackHolder: null,
    sessionRunning: false,
    onStartPlayback: vi.fn(),
    onStopPlayback: vi.fn(),
    playbackFormat: null,
    playbackStatus: "Computer playback capture is ready to test.",
    setupStatus: "Choose your microphone, then start a test capture.",
    ...overrides,
  };
}

describe("audio device panels", () => {
  it("lists microphones, stores a choice and runs the operations", async () => {
    const props = audioProps({ levels: createStore({ micLevel: 37, playbackLevel: 0 }) });
    render(<AudioDevicePanels {...props} />);
    expect(screen.getByText("AVAILABLE MICROPHONES · 2 FOUND")).toBeTruthy();
    expect(await choiceLabels("Available microphones")).toEqual(["Built-in Audio Analog Stereo", "Microphone 2"]);
    await chooseOption("Available microphones", "Microphone 2");
    expect(props.onSelectMic).toHaveBeenCalledWith("usb");
    expect(screen.getByRole("meter", { name: "Microphone level" }).getAttribute("aria-valuenow")).toBe("37");
    expect(screen.getByText("37%")).toBeTruthy();
    act(() => props.levels.setState({ micLevel: 55, playbackLevel: 12 }));
    expect(screen.getByRole("meter", { name: "Playback level" }).getAttribute("aria-valuenow")).toBe("12");
    expect(screen.getByText("55%")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Test microphone" }));
    await userEvent.click(screen.getByRole("button", { name: "Allow microphone access" }));
    await userEvent.click(screen.getByRole("button", { name: "Refresh devices" }));
    await userEvent.click(screen.getByRole("button", { name: "Test playback audio" }));
    expect([props.onTestMicrophone, props.onRequestMicAccess, props.onRefreshDevices, props.onStartPlayback].map((f) => vi.mocked(f).mock.calls.length)).toEqual([1, 1, 1, 1]);
    expect(screen.getByText("Microphone access has not been checked")).toBeTruthy();
    expect(screen.getByText("Ready when Duri Vizide starts")).toBeTruthy();
  });

  it("shows a single empty entry when no microphone exists", async () => {
    render(<AudioDevicePanels {...audioProps({ devices: [], selectedMic: "" })} />);
    expect(screen.getByText("AVAILABLE MICROPHONES · 0 FOUND")).toBeTruthy();
    expect(await choiceLabels("Available microphones")).toEqual(["No microphone detected yet"]);
    expect(screen.getByText("Choose a microphone")).toBeTruthy();
  });

  it.each([
    ["Headset Microphone", true],
    ["WH-1000 Hands-Free AG Audio", true],
    ["handsfree mic", true],
    ["Jabra BT 500", true],
    ["Bluetooth input", true],
    ["Built-in Audio Analog Stereo", false],
    ["Subtle microphone", false],
  ])("headset warning for %j: %s", (label, warned) => {
    render(<AudioDevicePanels {...audioProps({ devices: [{ deviceId: "x", label }], selectedMic: "x" })} />);
    expect(screen.queryByText(HEADSET_NOTE) !== null).toBe(warned);
  });

  // [holder of the microphone, permission, status text, indicator, button, button disabled]
  it.each([
    ["test", "granted", "Microphone test active", "ready", "Stop microphone test", false],
    [null, "granted", "Microphone access is ready", "ready", "Test microphone", false],
    [null, "denied", "Microphone access was denied", "blocked", "Test microphone", false],
    [null, "missing", "No microphone was found", "blocked", "Test microphone", false],
    ["session", "granted", "Microphone in use by the running session", "ready", "Test microphone", true],
    ["check", "granted", "Microphone in use by the setup wizard's check", "ready", "Test microphone", false],
  ] as const)("microphone held by %s, permission %s", (micHolder, micPermission, text, indicator, button, disabled) => {
    render(<AudioDevicePanels {...audioProps({ micHolder, micPermission, sessionRunning: micHolder === "session" })} />);
    expect(screen.getByText(text).querySelector(".status-indicator")?.classList.contains(indicator)).toBe(true);
    expect((screen.getByRole("button", { name: button }) as HTMLButtonElement).disabled).toBe(disabled);
  });

  // [format, line, indicator]
  it.each([
    [{ sampleRate: 16_000, channels: 1 }, "Playback format: 16 kHz, mono — low-quality call mode. Switch the system output to the headset's stereo “Headphones” device, not “Hands-Free”.", "blocked"],
    [{ sampleRate: 44_100, channels: 2 }, "Playback format: 44.1 kHz, 2 channels — good quality", "ready"],
  ])("playback format %j", (playbackFormat, line, indicator) => {
    render(<AudioDevicePanels {...audioProps({ playbackFormat })} />);
    expect(screen.getByText(line).querySelector(".status-indicator")?.classList.contains(indicator)).toBe(true);
  });

  it("the playback button stops a test, and is disabled during a session", async () => {
    const props = audioProps({ playbackHolder: "test" });
    const { rerender } = render(<AudioDevicePanels {...props} />);
    await userEvent.click(screen.getByRole("button", { name: "Stop playback test" }));
    expect(props.onStopPlayback).toHaveBeenCalledOnce();
    expect(screen.getByText("Connected")).toBeTruthy();
    rerender(<AudioDevicePanels {...props} playbackHolder="session" sessionRunning />);
    expect((screen.getByRole("button", { name: "Test playback audio" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

function Developer(overrides: Partial<TranscriptionPanelsProps>) {
  const [preferences, setPreference] = useTranscriptionPreferences();
  const props: TranscriptionPanelsProps = {
    preferences,
    onPreferenceChange: setPreference,
    deepgramKey: "",
    onDeepgramKeyChange: () => {},
    deepgramKeySaved: false,
    onSaveDeepgramKey: () => {},
    keyMessage: "",
    onTestDeepgram: () => {},
    testResult: "",
    modelInstalled: false,
    modelPercent: 0,
    modelStatus: "Local English backup is not installed.",
    onDownloadModel: () => {},
    engineId: "",
    sessionRunning: false,
    onSwitchToLocal: () => {},
    ...overrides,
  };
  return <TranscriptionPanels {...props} />;
}

describe("transcription panels", () => {
  it("load the migrated defaults and write every change at once", async () => {
    render(<Developer />);
    expect(shownChoice("Audio chunk length")).toBe("8 seconds — fastest updates");
    expect(localStorage.getItem("kq4_segment_migration_v4")).toBe("done");
    await chooseOption("Microphone language", "Filipino / Tagalog");
    await chooseOption("Transcription language", "Russian");
    await chooseOption("Audio chunk length", "15 seconds — more context");
    await userEvent.click(screen.getByRole("checkbox", { name: "Automatic microphone gain" }));
    const vocabulary = screen.getByPlaceholderText("Separate terms with commas, e.g. LLM, Hugging Face, Kubernetes");
    await userEvent.clear(vocabulary);
    await userEvent.type(vocabulary, "Kafka");
    expect(
      ["kq4_mic_speech_language", "kq4_speech_language", "kq4_speech_language_user_set", "kq4_segment_seconds", "kq4_auto_gain", "kq4_custom_vocabulary"].map((key) => localStorage.getItem(key)),
    ).toEqual(["tl", "ru", "true", "15", "false", "Kafka"]);
    expect((screen.getByRole("checkbox", { name: "Automatic microphone gain" }) as HTMLInputElement).checked).toBe(false);
  });

  it("names a transcription endpoint outside the security policy under its field", async () => {
    render(<Developer />);
    expect(screen.queryByRole("note")).toBeNull();
    const field = screen.getByPlaceholderText(defaultSpeechEndpoint);
    await userEvent.clear(field);
    await userEvent.type(field, "http://127.0.0.1:9000/v1/audio/transcriptions");
    expect(screen.getByRole("note").textContent).toMatch(/^http:\/\/127\.0\.0\.1:9000 is not among the services Parlivo AI may reach/);
  });

  // [props, download button, engine line]
  it.each<[Partial<TranscriptionPanelsProps>, string, boolean, string]>([
    [{}, "Download local English backup", false, "Current call: none"],
    [{ modelPercent: 42 }, "Downloading 42%", true, "Current call: none"],
    [{ modelInstalled: true, engineId: "local" }, "Local English backup ready", true, "Current call: local Sherpa-ONNX English transcription"],
    [{ engineId: "groq" }, "Download local English backup", false, "Current call: Groq Whisper backup (segments)"],
  ])("model and engine lines %#", (overrides, buttonText, disabled, engineLine) => {
    render(<Developer {...overrides} />);
    expect((screen.getByRole("button", { name: buttonText }) as HTMLButtonElement).disabled).toBe(disabled);
    expect(screen.getByText(engineLine)).toBeTruthy();
    expect(screen.queryByRole("progressbar") !== null).toBe(!!overrides.modelPercent && !overrides.modelInstalled);
  });

  it("offers the switch to local only during a live streaming session, and reflects the key state", async () => {
    const onSwitchToLocal = vi.fn();
    const { rerender } = render(<Developer engineId="deepgram" sessionRunning onSwitchToLocal={onSwitchToLocal} deepgramKeySaved keyMessage="Saved." testResult="English: works · Tagalog: HTTP 400: bad" />);
    await userEvent.click(screen.getByRole("button", { name: "Switch to local now" }));
    expect(onSwitchToLocal).toHaveBeenCalledOnce();
    expect(screen.getByRole("button", { name: "Update saved Deepgram key" })).toBeTruthy();
    expect(screen.getByText("English: works · Tagalog: HTTP 400: bad").querySelector(".ready")).toBeTruthy();
    rerender(<Developer engineId="deepgram" sessionRunning={false} testResult="English: HTTP 401: no" />);
    expect(screen.queryByRole("button", { name: "Switch to local now" })).toBeNull();
    expect(screen.getByRole("button", { name: "Save Deepgram key" })).toBeTruthy();
    expect(screen.getByText("English: HTTP 401: no").querySelector(".blocked")).toBeTruthy();
  });
});
