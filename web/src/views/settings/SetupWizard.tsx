// The setup wizard: verify and save a Groq key (chat and segment transcription),
// optionally a Deepgram key, then check the microphone and playback capture.
// Mounted for the life of the main window so its state survives closing it.
import { useEffect, useState } from "react";
import { Check, ExternalLink, LoaderCircle, X } from "lucide-react";
import { ModalBackdrop } from "../../app/Modal";
import { invoke, plainErrorText } from "../../platform/bridge";
import { readStored, readStoredFlag } from "../../platform/storage";
import { AI_ENDPOINT_KEY, AUDIO_VERIFIED_KEY } from "../../platform/storageKeys";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { deepgramConsoleUrl, GROQ_API_HOST, groqKeyPageUrl } from "../buildConfig";
import { viewFeature } from "../features";
import { useSession } from "../../session/SessionContext";
import { checkAudioDevices, GROQ_SPEECH, saveAndDiagnoseDeepgramKey, verifyAndSaveGroqKey } from "./setupWizard";

export interface SetupWizardProps {
  readClipboard?: () => Promise<string>;
}

/** The frame's report that a saved Groq key is configured: typing a key is not enough. */
export function groqKeyConfigured(keySaved: boolean, endpoint: string | null): boolean {
  return keySaved && (endpoint ?? "").toLowerCase().includes(GROQ_API_HOST);
}

/** `openExternal`: the desktop program opens https links; a new browser window when it cannot. */
export function openExternal(url: string): void {
  invoke("open_external_url", { url }).catch(() => {
    window.open(url, "_blank", "noopener,noreferrer");
  });
}

const VERIFIED_LINE = "Verified! Your Groq AI & Voice Pass is saved securely.";

function Feedback({ ok, err }: { ok: string; err: string }) {
  return (
    <>
      {ok ? <p className="wizard-feedback ok">{`✓ ${ok}`}</p> : null}
      {err ? (
        <p className="wizard-feedback err" role="alert">
          {`! ${err}`}
        </p>
      ) : null}
    </>
  );
}

function StepHead({ n, done, title }: { n: number; done: boolean; title: string }) {
  return (
    <div className="wizard-step-head">
      <span className="wizard-badge">{done ? <Check size={14} aria-label="Done" /> : n}</span>
      <strong>{`Step ${n} of 2 — ${title}`}</strong>
    </div>
  );
}

export function SetupWizard(props: SetupWizardProps) {
  const frame = useFrame();
  const open = useAppState((state) => state.wizardOpen);
  const groqConfigured = groqKeyConfigured(
    useAppState((state) => state.keySaved),
    readStored(AI_ENDPOINT_KEY),
  );
  const close = () => frame.setWizardOpen(false);
  const session = useSession();
  const readClipboard = props.readClipboard ?? (() => navigator.clipboard.readText());
  const [key, setKey] = useState("");
  const [verified, setVerified] = useState(false);
  const [checking, setChecking] = useState(false);
  const [success, setSuccess] = useState("");
  const [error, setError] = useState("");
  const [deepgramOpen, setDeepgramOpen] = useState(false);
  const [deepgramKey, setDeepgramKey] = useState("");
  const [deepgramChecking, setDeepgramChecking] = useState(false);
  const [deepgramNote, setDeepgramNote] = useState("");
  const [earlierDeepgramKey, setEarlierDeepgramKey] = useState<string | null>(null);
  const [audioVerified, setAudioVerified] = useState(() => readStoredFlag(AUDIO_VERIFIED_KEY));
  const [audioTesting, setAudioTesting] = useState(false);
  const [audioSuccess, setAudioSuccess] = useState(() => (readStoredFlag(AUDIO_VERIFIED_KEY) ? "Microphone and playback verified." : ""));
  const [audioError, setAudioError] = useState("");

  // Step 1 follows whether a verified key is saved now. A key verified here turns the
  // report true as well; its own line (naming the model) stays.
  useEffect(() => {
    if (groqConfigured === verified) return;
    setVerified(groqConfigured);
    setSuccess(groqConfigured ? VERIFIED_LINE : "");
  }, [groqConfigured]);

  if (!open) return null;

  const verifyGroqKey = async () => {
    const typed = key.trim();
    if (!typed) {
      setError("Paste your free Groq key first.");
      return;
    }
    setChecking(true);
    setError("");
    setSuccess("Testing your key with Groq…");
    try {
      const model = await verifyAndSaveGroqKey(typed, viewFeature("post"));
      frame.groqKeyVerified(typed);
      frame.speechSettingsSaved(GROQ_SPEECH);
      setVerified(true);
      setSuccess(`Verified! Connected (${model}) + Groq Whisper voice enabled automatically.`);
      setKey("");
    } catch (failure) {
      setVerified(false);
      setSuccess("");
      setError(plainErrorText(failure));
    } finally {
      setChecking(false);
    }
  };

  const paste = async () => {
    try {
      const text = (await readClipboard()).trim();
      if (text) {
        setKey(text);
        setError("");
      } else {
        setError("Your clipboard is empty. Copy your key from Groq first, then click Paste.");
      }
    } catch {
      setError("Click inside the key box and press Ctrl+V to paste.");
    }
  };

  const verifyDeepgram = async () => {
    const typed = deepgramKey.trim();
    if (!typed) {
      setDeepgramNote("Paste your Deepgram key first.");
      return;
    }
    setDeepgramChecking(true);
    setDeepgramNote("Verifying Deepgram key…");
    const outcome = await saveAndDiagnoseDeepgramKey(typed);
    if (outcome.saved) frame.speechSettingsSaved({ deepgramKey: typed });
    setDeepgramNote(outcome.note);
    setEarlierDeepgramKey(outcome.earlierKey);
    if (outcome.verified) setDeepgramKey("");
    setDeepgramChecking(false);
  };

  const restoreEarlierDeepgramKey = async () => {
    if (!earlierDeepgramKey) return;
    try {
      await invoke("save_deepgram_api_key", { apiKey: earlierDeepgramKey });
      frame.speechSettingsSaved({ deepgramKey: earlierDeepgramKey });
      setDeepgramNote("Your earlier Deepgram key is saved again.");
      setEarlierDeepgramKey(null);
    } catch (failure) {
      setDeepgramNote(`Could not restore the earlier Deepgram key: ${plainErrorText(failure)}`);
    }
  };

  const checkAudio = async () => {
    setAudioTesting(true);
    setAudioError("");
    setAudioSuccess("Checking microphone permission and system audio…");
    const outcome = await checkAudioDevices(session.audioCheckRef.current);
    if (outcome.ok) {
      setAudioVerified(outcome.verified);
      setAudioSuccess(outcome.line);
    } else {
      setAudioVerified(false);
      setAudioSuccess("");
      setAudioError(outcome.error);
    }
    setAudioTesting(false);
  };

  return (
    <ModalBackdrop onBackdropClick={close}>
      <div className="modal wizard-modal" role="dialog" aria-modal="true" aria-labelledby="setup-wizard-title">
        <button type="button" className="modal-close" aria-label="Close setup wizard" onClick={close}>
          <X size={16} aria-hidden />
        </button>
        <h2 id="setup-wizard-title">Set up Parlivo AI</h2>

        <div className={verified ? "wizard-step is-done" : "wizard-step"}>
          <StepHead n={1} done={verified} title="Connect Your Free AI & Voice Pass (Groq)" />
          <p>One free Groq key powers both live AI suggestions and English/Tagalog Whisper transcription. No credit card needed.</p>
          <ol className="wizard-mini-steps">
            <li>
              Click <strong>Open Groq Key Page</strong> (opens in your default browser so Google Sign-In works).
            </li>
            <li>
              Sign in with Google → click <strong>Create API Key</strong> → click <strong>Copy</strong>.
            </li>
            <li>
              Come back here, click <strong>Paste</strong>, and click <strong>Verify &amp; Save</strong>.
            </li>
          </ol>
          <div className="wizard-row">
            <button type="button" className="secondary-button" onClick={() => openExternal(groqKeyPageUrl)}>
              {" Open Groq Key Page "}
              <ExternalLink size={14} aria-hidden />
            </button>
            <input
              type="password"
              autoComplete="off"
              aria-label="Groq API key"
              placeholder={verified ? "Key saved securely — paste a new key to replace" : "Paste your key here (gsk_…)"}
              value={key}
              onChange={(event) => setKey(event.target.value)}
            />
            <button type="button" className="secondary-button" onClick={paste}>
              Paste
            </button>
            <button type="button" className="primary-button" disabled={checking} onClick={verifyGroqKey}>
              {checking ? (
                <>
                  <LoaderCircle size={15} className="spin" aria-hidden />
                  {" Checking…"}
                </>
              ) : (
                "Verify & Save"
              )}
            </button>
          </div>
          <Feedback ok={success} err={error} />
          <button type="button" className="text-button wizard-optional-toggle" onClick={() => setDeepgramOpen((was) => !was)}>
            {deepgramOpen
              ? "Hide optional Deepgram voice boost ▲"
              : "Optional: Boost speed & multi-interviewer bubbles with Deepgram ($200 free credit) ▼"}
          </button>
          {deepgramOpen ? (
            <div className="wizard-optional-box">
              <div className="wizard-row">
                <button type="button" className="secondary-button" onClick={() => openExternal(deepgramConsoleUrl)}>
                  {"Open Deepgram "}
                  <ExternalLink size={14} aria-hidden />
                </button>
                <input
                  type="password"
                  autoComplete="off"
                  aria-label="Deepgram API key"
                  placeholder="Optional Deepgram API key (keep auto-reload off)"
                  value={deepgramKey}
                  onChange={(event) => setDeepgramKey(event.target.value)}
                />
                <button type="button" className="secondary-button" disabled={deepgramChecking} onClick={verifyDeepgram}>
                  {deepgramChecking ? "Testing…" : "Verify Deepgram"}
                </button>
              </div>
              {deepgramNote ? <p className="wizard-inline-note" role="status">{deepgramNote}</p> : null}
              {earlierDeepgramKey ? (
                <button type="button" className="text-button" onClick={restoreEarlierDeepgramKey}>
                  Keep my earlier Deepgram key
                </button>
              ) : null}
            </div>
          ) : null}
        </div>

        <div className={audioVerified ? "wizard-step is-done" : "wizard-step"}>
          <StepHead n={2} done={audioVerified} title="5-Second Microphone & Audio Check" />
          <p>Confirms your system allows Parlivo AI to hear your mic and system playback automatically.</p>
          <button type="button" className={audioVerified ? "secondary-button" : "primary-button"} disabled={audioTesting} onClick={checkAudio}>
            {audioTesting ? (
              <>
                <LoaderCircle size={15} className="spin" aria-hidden />
                {" Testing audio…"}
              </>
            ) : audioVerified ? (
              "Re-test Mic & Audio"
            ) : (
              "Test My Mic & Audio"
            )}
          </button>
          <Feedback ok={audioSuccess} err={audioError} />
        </div>
      </div>
    </ModalBackdrop>
  );
}
