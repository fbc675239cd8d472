// Developer panels of Settings: live transcription key and offline backup, live
// transcription options, and segment transcription.
import { FancySelect } from "../../shared/FancySelect";
import { UnreachableAddressNote } from "../../shared/UnreachableAddressNote";
import { defaultSpeechEndpoint, type LanguageChoice, type SegmentSeconds, type TranscriptionPreferences } from "../preferences";
import { StatusLine } from "./StatusLine";
import type { SetPreference } from "./useTranscriptionPreferences";

export type EngineId = "" | "deepgram" | "groq" | "local";

export interface TranscriptionPanelsProps {
  preferences: TranscriptionPreferences;
  onPreferenceChange: SetPreference;
  deepgramKey: string;
  onDeepgramKeyChange: (text: string) => void;
  deepgramKeySaved: boolean;
  onSaveDeepgramKey: () => void;
  keyMessage: string;
  onTestDeepgram: () => void;
  testResult: string;
  modelInstalled: boolean;
  modelPercent: number;
  /** From the press of the download button until the download reports ready or error. */
  modelDownloading?: boolean;
  modelStatus: string;
  onDownloadModel: () => void;
  engineId: EngineId;
  sessionRunning: boolean;
  onSwitchToLocal: () => void;
}

const SOURCE_LANGUAGES: { value: LanguageChoice; label: string }[] = [
  { value: "auto", label: "Auto detect English / Tagalog" },
  { value: "en", label: "English (U.S.)" },
  { value: "tl", label: "Filipino / Tagalog" },
  { value: "ru", label: "Russian" },
  { value: "uk", label: "Ukrainian" },
];

const MANUAL_LANGUAGES = [
  { value: "auto", label: "Auto detect" },
  { value: "en", label: "English" },
  { value: "tl", label: "Filipino / Tagalog" },
  { value: "ru", label: "Russian" },
  { value: "uk", label: "Ukrainian" },
];

const WHISPER_MODELS = [
  { value: "whisper-large-v3-turbo", label: "Whisper Large v3 Turbo — faster manual checks" },
  { value: "whisper-large-v3", label: "Whisper Large v3 — accuracy first" },
];

const CHUNK_LENGTHS = [
  { value: "8", label: "8 seconds — fastest updates" },
  { value: "10", label: "10 seconds — balanced" },
  { value: "15", label: "15 seconds — more context" },
];

const ENGINE_LINES: Record<EngineId, string> = {
  deepgram: "Current call: Deepgram live transcription",
  groq: "Current call: Groq Whisper backup (segments)",
  local: "Current call: local Sherpa-ONNX English transcription",
  "": "Current call: none",
};

const SWITCHES = [
  ["noiseSuppression", "Microphone noise suppression"],
  ["echoCancellation", "Echo cancellation"],
  ["autoGain", "Automatic microphone gain"],
  ["silenceDetection", "Skip near-silent chunks"],
] as const;

function modelButtonText(installed: boolean, percent: number): string {
  if (installed) return "Local English backup ready";
  if (percent > 0 && percent < 100) return `Downloading ${percent}%`;
  return "Download local English backup";
}

export function TranscriptionPanels(props: TranscriptionPanelsProps) {
  const { preferences, onPreferenceChange: set } = props;
  const downloading = props.modelDownloading === true || (props.modelPercent > 0 && props.modelPercent < 100);
  const isLanguage = (value: string): value is LanguageChoice => SOURCE_LANGUAGES.some((option) => option.value === value);

  return (
    <>
      <section className="settings-panel audio-device-panel" aria-labelledby="live-backup-heading">
        <div className="settings-heading">
          <h2 id="live-backup-heading">Live transcription and offline backup</h2>
          <p>Captions stream through Deepgram while its key works; the local English model takes over when it cannot.</p>
        </div>
        <label>
          DEEPGRAM API KEY · SAVED ON THIS PC ONLY
          <input
            type="password"
            placeholder="Paste your Deepgram API key"
            autoComplete="off"
            value={props.deepgramKey}
            onChange={(event) => props.onDeepgramKeyChange(event.target.value)}
          />
        </label>
        <div className="audio-actions">
          <button type="button" className="primary-button" onClick={props.onSaveDeepgramKey}>
            {props.deepgramKeySaved ? "Update saved Deepgram key" : "Save Deepgram key"}
          </button>
          <button type="button" className="secondary-button" onClick={props.onTestDeepgram}>
            Test Deepgram
          </button>
        </div>
        {props.keyMessage && <StatusLine text={props.keyMessage} state={props.deepgramKeySaved ? "ready" : null} />}
        {props.testResult && <StatusLine text={props.testResult} state={props.testResult.includes("works") ? "ready" : "blocked"} />}
        <div className="notice">
          <span className="notice-icon" aria-hidden="true">!</span>
          <div>
            <strong>Billing reminder before first use</strong>
            <p>
              In your Deepgram account, turn off auto-reload before using the free credit. Parlivo will not buy or reload credits. Live captions send audio to Deepgram while that service is active.
            </p>
          </div>
        </div>
        <p className="eyebrow">LOCAL BACKUP MODEL</p>
        <div className="audio-actions">
          <button type="button" className="secondary-button" disabled={props.modelInstalled || downloading} onClick={props.onDownloadModel}>
            {modelButtonText(props.modelInstalled, props.modelPercent)}
          </button>
          {props.sessionRunning && props.engineId === "deepgram" && (
            <button type="button" className="secondary-button" onClick={props.onSwitchToLocal}>
              Switch to local now
            </button>
          )}
        </div>
        {!props.modelInstalled && props.modelPercent > 0 && (
          <progress aria-label="Local model download" max={100} value={props.modelPercent} />
        )}
        <StatusLine text={props.modelStatus} state={props.modelInstalled ? "ready" : null} />
        <p className="settings-note">
          Download the local model once before starting calls so backup is ready without internet. It is an English streaming recognizer; provisional captions can change as speech continues, and only finalized phrases are saved.
        </p>
        <StatusLine text={ENGINE_LINES[props.engineId]} state={props.engineId ? "ready" : null} />
      </section>

      <section className="settings-panel audio-device-panel" aria-labelledby="live-transcription-heading">
        <div className="settings-heading">
          <h2 id="live-transcription-heading">Live transcription</h2>
          <p>Duri Vizide streams microphone and computer playback separately through Deepgram Nova-3.</p>
        </div>
        <label>
          MICROPHONE LANGUAGE
          <FancySelect label="Microphone language" options={SOURCE_LANGUAGES} value={preferences.micLanguage} onChange={(value) => isLanguage(value) && set("micLanguage", value)} />
        </label>
        <label>
          COMPUTER PLAYBACK LANGUAGE
          <FancySelect label="Computer playback language" options={SOURCE_LANGUAGES} value={preferences.systemLanguage} onChange={(value) => isLanguage(value) && set("systemLanguage", value)} />
        </label>
        <label>
          CUSTOM VOCABULARY · NAMES, ACRONYMS AND TERMS TO RECOGNIZE
          <textarea
            placeholder="Separate terms with commas, e.g. LLM, Hugging Face, Kubernetes"
            value={preferences.vocabulary}
            onChange={(event) => set("vocabulary", event.target.value)}
          />
        </label>
        <p className="settings-note">
          These terms, plus names and acronyms from your interview position, company and job description, are sent to Deepgram with live audio to improve recognition of specialist words. Changes apply the next time live listening starts.
        </p>
        <div className="audio-tuning-grid">
          {SWITCHES.map(([name, label]) => (
            <label key={name}>
              <input type="checkbox" checked={preferences[name]} onChange={(event) => set(name, event.target.checked)} /> {label}
            </label>
          ))}
        </div>
        <p className="settings-note">
          Set a source to English (U.S.) when it speaks English only. Use Auto detect for English/Tagalog code-switching. If Deepgram is unavailable, the local backup recognizes English only. Clear hesitation sounds such as “um” and “uh” are removed from finalized captions before saving and coaching.
        </p>
      </section>

      <section className="settings-panel audio-device-panel" aria-labelledby="segment-transcription-heading">
        <div className="settings-heading">
          <h2 id="segment-transcription-heading">Legacy Groq segment transcription</h2>
          <p>Recorded chunks are sent here when live captions are unavailable, before the local model is used.</p>
        </div>
        <label>
          GROQ TRANSCRIPTION ENDPOINT
          <input type="text" placeholder={defaultSpeechEndpoint} value={preferences.speechEndpoint} onChange={(event) => set("speechEndpoint", event.target.value)} />
          <UnreachableAddressNote address={preferences.speechEndpoint} />
        </label>
        <label>
          MANUAL CHECK WHISPER MODEL
          <FancySelect label="Whisper model" options={WHISPER_MODELS} value={preferences.speechModel} onChange={(value) => set("speechModel", value)} />
        </label>
        <label>
          MANUAL CHECK LANGUAGE
          <FancySelect label="Transcription language" options={MANUAL_LANGUAGES} value={preferences.speechLanguage} onChange={(value) => set("speechLanguage", value)} />
        </label>
        <label>
          AUDIO CHUNK LENGTH
          <FancySelect
            label="Audio chunk length"
            options={CHUNK_LENGTHS}
            value={String(preferences.segmentSeconds)}
            onChange={(value) => set("segmentSeconds", Number(value) as SegmentSeconds)}
          />
        </label>
      </section>
    </>
  );
}
