// Device setup in Settings: microphone choice and test, playback test, setup status.
// The capture engine owns the state and the operations; these panels render them.
import { Mic, RefreshCw } from "lucide-react";
import { holderName, type CaptureHolder } from "../../capture/holders";
import { FancySelect } from "../../shared/FancySelect";
import type { Store } from "../../state/store";
import { LevelMeter, StatusLine } from "./StatusLine";

export interface AudioInput {
  deviceId: string;
  label: string;
}

export interface PlaybackFormat {
  sampleRate: number;
  channels: number;
}

/** "missing": access was asked for and there was no microphone to grant it to. */
export type MicPermission = "unknown" | "granted" | "denied" | "missing";

/** The two meters' levels (0–100); they change many times a second, so they have a store of their own. */
export interface AudioLevels {
  micLevel: number;
  playbackLevel: number;
}

export interface AudioDevicePanelsProps {
  devices: AudioInput[];
  selectedMic: string;
  onSelectMic: (deviceId: string) => void;
  onRefreshDevices: () => void;
  micPermission: MicPermission;
  /** Who holds the microphone capture; null: none runs. */
  micHolder: CaptureHolder | null;
  levels: Store<AudioLevels>;
  onTestMicrophone: () => void;
  /** Stops the test's own capture only. */
  onStopMicrophone: () => void;
  onRequestMicAccess: () => void;
  /** Who holds the playback capture; null: none runs. */
  playbackHolder: CaptureHolder | null;
  sessionRunning: boolean;
  onStartPlayback: () => void;
  onStopPlayback: () => void;
  playbackFormat: PlaybackFormat | null;
  playbackStatus: string;
  setupStatus: string;
}

const HEADSET_MIC = /hands-?free|headset|bluetooth|\bbt\b/iu;

export const HEADSET_NOTE =
  "This looks like a Bluetooth headset microphone. The sound server switches Bluetooth headsets to low-quality call audio while their mic is in use, which makes transcription inaccurate. For best results, keep the headset for listening and choose the laptop's built-in or a wired/USB microphone here.";

export function microphoneOptions(devices: AudioInput[]) {
  if (devices.length === 0) return [{ value: "", label: "No microphone detected yet" }];
  return devices.map((device, i) => ({ value: device.deviceId, label: device.label || `Microphone ${i + 1}` }));
}

export function playbackFormatLine(format: PlaybackFormat): { text: string; lowQuality: boolean } {
  const layout = format.channels === 1 ? "mono" : `${format.channels} channels`;
  const lowQuality = format.sampleRate <= 16_000;
  const verdict = lowQuality
    ? " — low-quality call mode. Switch the system output to the headset's stereo “Headphones” device, not “Hands-Free”."
    : " — good quality";
  return { text: `Playback format: ${format.sampleRate / 1000} kHz, ${layout}${verdict}`, lowQuality };
}

function micStatus(props: AudioDevicePanelsProps): string {
  if (props.micHolder === "test") return "Microphone test active";
  if (props.micHolder) return `Microphone in use by ${holderName("microphone", props.micHolder)}`;
  if (props.micPermission === "granted") return "Microphone access is ready";
  if (props.micPermission === "denied") return "Microphone access was denied";
  if (props.micPermission === "missing") return "No microphone was found";
  return "Microphone access has not been checked";
}

export function AudioDevicePanels(props: AudioDevicePanelsProps) {
  const selected = props.devices.find((device) => device.deviceId === props.selectedMic);
  const format = props.playbackFormat ? playbackFormatLine(props.playbackFormat) : null;
  const micTestRunning = props.micHolder === "test";
  const playbackTestRunning = props.playbackHolder === "test";
  const playbackActive = props.playbackHolder !== null;
  const permissionState = props.micPermission === "granted" ? "ready" : props.micPermission === "unknown" ? null : "blocked";

  return (
    <>
      <header className="page-heading">
        <p className="eyebrow">DEVICE SETUP</p>
        <h1>Audio Devices</h1>
        <p>Choose your microphone. Computer playback is captured automatically without screen sharing.</p>
        <button type="button" className="secondary-button" onClick={props.onRefreshDevices}>
          <RefreshCw size={16} aria-hidden="true" /> Refresh devices
        </button>
      </header>

      <section className="settings-panel audio-device-panel" aria-labelledby="agent-microphone-heading">
        <div className="settings-heading">
          <h2 id="agent-microphone-heading">Agent microphone</h2>
          <p>Select the microphone that carries your voice.</p>
        </div>
        <label>
          {`AVAILABLE MICROPHONES · ${props.devices.length} FOUND`}
          <FancySelect label="Available microphones" options={microphoneOptions(props.devices)} value={props.selectedMic} onChange={props.onSelectMic} />
        </label>
        {selected && HEADSET_MIC.test(selected.label) && <p className="settings-note">{HEADSET_NOTE}</p>}
        <LevelMeter label="Microphone level" levels={props.levels} pick="micLevel" />
        <div className="audio-actions">
          {micTestRunning ? (
            <button type="button" className="secondary-button" onClick={props.onStopMicrophone}>
              Stop microphone test
            </button>
          ) : (
            <button
              type="button"
              className={props.micHolder ? "secondary-button" : "primary-button"}
              disabled={props.sessionRunning}
              onClick={props.onTestMicrophone}
            >
              Test microphone
            </button>
          )}
          <button type="button" className="secondary-button" onClick={props.onRequestMicAccess}>
            <Mic size={16} aria-hidden="true" /> Allow microphone access
          </button>
        </div>
        <StatusLine text={micStatus(props)} state={permissionState} />
        <p className="settings-note">Duri Vizide transcribes microphone and computer playback separately. No screen is captured or shared.</p>
      </section>

      <section className="settings-panel audio-device-panel" aria-labelledby="playback-heading">
        <div className="settings-heading">
          <h2 id="playback-heading">Computer playback audio</h2>
          <p>Follows the default output, including speaker and headphone switches.</p>
        </div>
        <LevelMeter label="Playback level" levels={props.levels} pick="playbackLevel" />
        <div className="audio-actions">
          <button
            type="button"
            className={playbackActive ? "secondary-button" : "primary-button"}
            disabled={props.sessionRunning}
            onClick={playbackTestRunning ? props.onStopPlayback : props.onStartPlayback}
          >
            {playbackTestRunning ? "Stop playback test" : "Test playback audio"}
          </button>
        </div>
        {format && <StatusLine text={format.text} state={format.lowQuality ? "blocked" : "ready"} />}
        <StatusLine text={props.playbackStatus} state={playbackActive ? "ready" : null} />
        <p className="settings-note">
          For this pilot, Parlivo follows the default playback device and reconnects when you switch outputs. Call audio, YouTube and system sounds routed to the default output are transcribed. No video is captured or screen sharing requested.
        </p>
      </section>

      <section className="settings-panel audio-device-panel" aria-labelledby="setup-status-heading">
        <div className="settings-heading">
          <h2 id="setup-status-heading">Setup status</h2>
          <p>{props.setupStatus}</p>
        </div>
        <div className="privacy-line">
          <span>Microphone</span>
          <strong>{props.selectedMic ? "Selected" : "Choose a microphone"}</strong>
        </div>
        <div className="privacy-line">
          <span>Computer playback</span>
          <strong>{playbackActive ? "Connected" : "Ready when Duri Vizide starts"}</strong>
        </div>
        <p className="settings-note">
          Audio setup happens here. Start and stop the complete Duri Vizide session from Dashboard. Audio remains temporary and is not written to disk.
        </p>
      </section>
    </>
  );
}
