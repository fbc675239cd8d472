// The capture engine as the frame mounts it: one CaptureCore for the life of the
// main window, the session references filled on every render, and its panels.
import { useEffect, useState, useSyncExternalStore } from "react";
import type { CaptureEngineProps } from "../session/captureEngine";
import { invoke, listen } from "../platform/bridge";
import { openWebSocket } from "../platform/liveSocket";
import { readStored, removeStored, writeStored } from "../platform/storage";
import { AudioDevicePanels } from "../transcript/settings/AudioDevicePanels";
import { TranscriptionPanels } from "../transcript/settings/TranscriptionPanels";
import { useTranscriptionPreferences } from "../transcript/settings/useTranscriptionPreferences";
import { CaptureCore } from "./captureCore";
import { systemClock, type CaptureDeps } from "./deps";
import { browserMedia } from "./microphone";

export function browserCaptureDeps(): CaptureDeps {
  return {
    invoke,
    listen,
    openSocket: openWebSocket,
    fetch: (input, init) => fetch(input, init),
    clock: systemClock,
    media: browserMedia,
    storage: { read: readStored, write: (key, value) => void writeStored(key, value), remove: removeStored },
    localTime: () => new Date().toLocaleTimeString(),
  };
}

interface CaptureEngineViewProps extends CaptureEngineProps {
  /** Tests hand in fakes; the program uses the browser and the bridge. */
  deps?: CaptureDeps;
}

export function CaptureEngineView({ deps, ...props }: CaptureEngineViewProps) {
  const [preferences, setPreference] = useTranscriptionPreferences();
  const [core] = useState(() => new CaptureCore(deps ?? browserCaptureDeps(), preferences));
  core.props = props;
  core.preferences = preferences;
  core.persistMic = (deviceId) => setPreference("selectedMic", deviceId);
  props.startCaptureRef.current = core.startSession;
  props.stopCaptureRef.current = core.stopSession;
  props.audioCheckRef.current = core;

  const { startCaptureRef, stopCaptureRef, audioCheckRef } = props;
  useEffect(() => {
    const unmount = core.mount();
    return () => {
      startCaptureRef.current = null;
      stopCaptureRef.current = null;
      audioCheckRef.current = null;
      unmount();
    };
  }, [core, startCaptureRef, stopCaptureRef, audioCheckRef]);

  useEffect(() => {
    if (!props.callAssistActive) core.sessionFlagCleared();
  }, [core, props.callAssistActive]);

  // What the setup wizard saved replaces what the engine read at mount or was typed since.
  const { savedSpeech } = props;
  useEffect(() => {
    if (!savedSpeech) return;
    if (savedSpeech.deepgramKey !== undefined) core.live.adoptSavedKey(savedSpeech.deepgramKey);
    if (savedSpeech.speechEndpoint !== undefined) setPreference("speechEndpoint", savedSpeech.speechEndpoint);
    if (savedSpeech.speechModel !== undefined) setPreference("speechModel", savedSpeech.speechModel);
  }, [core, savedSpeech, setPreference]);

  const view = useSyncExternalStore(core.subscribe, core.getSnapshot);

  return (
    <div className="capture-engine">
      <AudioDevicePanels
        devices={view.devices}
        selectedMic={view.selectedMic}
        onSelectMic={core.selectMic}
        onRefreshDevices={() => void core.refreshDevices()}
        micPermission={view.micPermission}
        micHolder={view.micHolder}
        levels={core.levels}
        onTestMicrophone={() => core.testMicrophone().catch(() => {})}
        onStopMicrophone={() => void core.stopMicrophoneTest()}
        onRequestMicAccess={() => void core.requestMicAccess()}
        playbackHolder={view.playbackHolder}
        sessionRunning={view.sessionRunning}
        onStartPlayback={() => core.testPlayback().catch(() => {})}
        onStopPlayback={() => void core.stopPlaybackTest()}
        playbackFormat={view.playbackFormat}
        playbackStatus={view.playbackStatus}
        setupStatus={view.setupStatus}
      />
      {props.developerMode && props.activeView === "settings" ? (
        <TranscriptionPanels
          preferences={preferences}
          onPreferenceChange={setPreference}
          deepgramKey={view.deepgramKey}
          onDeepgramKeyChange={core.live.typeKey}
          deepgramKeySaved={view.deepgramKeySaved}
          onSaveDeepgramKey={() => void core.live.saveKey()}
          keyMessage={view.keyMessage}
          onTestDeepgram={() => void core.live.testKey()}
          testResult={view.testResult}
          modelInstalled={view.modelInstalled}
          modelPercent={view.modelPercent}
          modelDownloading={view.modelDownloading}
          modelStatus={view.modelStatus}
          onDownloadModel={() => void core.onDevice.download()}
          engineId={view.engineId}
          sessionRunning={view.sessionRunning}
          onSwitchToLocal={core.onDevice.switchByRequest}
        />
      ) : null}
    </div>
  );
}
