// Developer settings: the provider choices of the native settings object and
// the chat-completions connection (endpoint, model, type, key in the keyring).
import { useState } from "react";
import { LoaderCircle } from "lucide-react";
import { errorText, invoke } from "../../platform/bridge";
import { readStored, removeStored, writeStored } from "../../platform/storage";
import { AI_ENDPOINT_KEY, AI_MODE_KEY, AI_MODEL_KEY } from "../../platform/storageKeys";
import { FancySelect } from "../../shared/FancySelect";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { viewFeature } from "../features";
import { UnreachableAddressNote } from "../../shared/UnreachableAddressNote";
import { saveConnection, saveRefusal, storedConnectionType, testConnection, testRefusal, type ConnectionType } from "./aiConnection";
import { ClearConnectionDialog } from "./DeveloperDialogs";

export interface AiConnectionPanelProps {
  /** The system's yes/no confirmation; a test hands in its own. */
  confirm?: (question: string) => boolean;
}

const AI_PROVIDERS = [
  { value: "flexible", label: "Flexible — configure later" },
  { value: "openai", label: "OpenAI" },
  { value: "anthropic", label: "Anthropic" },
  { value: "groq", label: "Groq" },
];
const SPEECH_PROVIDERS = [
  { value: "flexible", label: "Flexible — configure later" },
  { value: "openai", label: "OpenAI" },
  { value: "deepgram", label: "Deepgram" },
  { value: "azure", label: "Azure AI Speech" },
];
/** Owner of the banner a failed save raises. */
const SAVE_CONNECTION = "save-ai-connection";

const CONNECTION_TYPES = [
  { value: "compatible", label: "OpenAI-compatible endpoint (cloud or local)" },
  { value: "ollama", label: "Ollama local endpoint" },
];

export function AiConnectionPanel(props: AiConnectionPanelProps) {
  const frame = useFrame();
  const settings = useAppState((state) => state.settings);
  const apiKey = useAppState((state) => state.apiKey);
  const keySaved = useAppState((state) => state.keySaved);
  const savedKey = useAppState((state) => state.savedKey);
  const feedback = useAppState((state) => state.aiFeedback);
  const setFeedback = frame.setAiFeedback;
  const confirm = props.confirm ?? ((question: string) => window.confirm(question));
  const [mode, setMode] = useState<ConnectionType>(storedConnectionType);
  const [endpoint, setEndpoint] = useState(() => readStored(AI_ENDPOINT_KEY) ?? "");
  const [model, setModel] = useState(() => readStored(AI_MODEL_KEY) ?? "");
  // With the window, so leaving Settings during a save or test keeps the buttons waiting.
  const working = useAppState((state) => state.aiConnectionBusy);
  const saving = working === "saving";
  const testing = working === "testing";
  const setSaving = (on: boolean) => frame.setAiConnectionBusy(on ? "saving" : null);
  const setTesting = (on: boolean) => frame.setAiConnectionBusy(on ? "testing" : null);
  const [clearOpen, setClearOpen] = useState(false);
  const [confirmation, setConfirmation] = useState("");
  const busy = saving || testing;
  const fields = { mode, endpoint, model, key: apiKey };

  const save = async () => {
    setFeedback(null);
    const refusal = saveRefusal(fields, keySaved);
    if (refusal) {
      setFeedback({ kind: "error", text: refusal });
      return;
    }
    setSaving(true);
    try {
      await saveConnection(fields);
      const key = fields.key.trim();
      if (key) frame.apiKeySaved(key);
      frame.endBanner(SAVE_CONNECTION);
      // Names the keyring only when it holds a key (just saved, or read or saved earlier).
      frame.setStatus(
        key || savedKey
          ? "AI connection settings saved. API key is stored securely in the system keyring."
          : "AI connection settings saved.",
      );
      setFeedback({
        kind: "success",
        text:
          key || keySaved
            ? "Settings saved. Your API key is stored in the system keyring and will be available next time you open Parlivo AI."
            : "Endpoint, model and connection type saved on this device. No API key was entered.",
      });
    } catch (error) {
      setFeedback({ kind: "error", text: `Settings were not saved: ${errorText(error)}` });
      frame.raiseBanner(`Could not save AI connection settings: ${errorText(error)}`, { owner: SAVE_CONNECTION });
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    setFeedback(null);
    const refusal = testRefusal(fields);
    if (refusal) {
      setFeedback({ kind: "error", text: refusal });
      return;
    }
    setTesting(true);
    const outcome = await testConnection(fields, viewFeature("post"));
    if (outcome.ok) {
      setFeedback({ kind: "success", text: `Connection successful. Model responded: “${outcome.text}”` });
      frame.setStatus("AI connection test succeeded");
    } else {
      setFeedback({ kind: "error", text: `Connection test failed: ${outcome.reason}` });
      frame.setStatus("AI connection test failed", true);
    }
    setTesting(false);
  };

  const clearNow = async () => {
    if (savedKey && confirmation !== savedKey) {
      setFeedback({ kind: "error", text: "Enter the current API key to confirm this change." });
      return;
    }
    if (
      !confirm(
        "Clear the saved API connection? AI responses and transcription for microphone and computer playback will stop until you enter an API key again.",
      )
    ) {
      return;
    }
    setSaving(true);
    setFeedback(null);
    try {
      await invoke("clear_api_key");
      setEndpoint("");
      setModel("");
      frame.setKeyState({ apiKey: "", keySaved: false, savedKey: "" });
      removeStored(AI_ENDPOINT_KEY);
      removeStored(AI_MODEL_KEY);
      setFeedback({ kind: "success", text: "Connection settings and the saved API key were removed from this device." });
      setConfirmation("");
      setClearOpen(false);
    } catch (error) {
      setFeedback({ kind: "error", text: `Could not clear the saved API key: ${errorText(error)}` });
    } finally {
      setSaving(false);
    }
  };

  const openClear = () => {
    setConfirmation("");
    if (savedKey) setClearOpen(true);
    else void clearNow();
  };

  return (
    <section className="settings-panel" aria-labelledby="ai-processing-heading">
      <div className="settings-heading">
        <h2 id="ai-processing-heading">AI processing</h2>
        <p>Cloud processing selected. Providers remain replaceable.</p>
      </div>
      <div className="field">
        <span>AI REASONING PROVIDER</span>
        <FancySelect label="AI reasoning provider" options={AI_PROVIDERS} value={settings.ai_provider} onChange={(v) => void frame.saveSetting("ai_provider", v)} />
      </div>
      <div className="field">
        <span>SPEECH-TO-TEXT PROVIDER</span>
        <FancySelect label="Speech-to-text provider" options={SPEECH_PROVIDERS} value={settings.speech_provider} onChange={(v) => void frame.saveSetting("speech_provider", v)} />
      </div>
      <div className="field">
        <span>AI CONNECTION TYPE</span>
        <FancySelect
          label="AI connection type"
          options={CONNECTION_TYPES}
          value={mode}
          onChange={(value) => {
            const next = value === "ollama" ? "ollama" : "compatible";
            setMode(next);
            writeStored(AI_MODE_KEY, next);
          }}
        />
      </div>
      <label className="field">
        <span>CHAT COMPLETIONS ENDPOINT</span>
        <input
          type="text"
          placeholder={mode === "ollama" ? "http://127.0.0.1:11434/v1/chat/completions" : "https://api.openai.com/v1/chat/completions"}
          value={endpoint}
          onChange={(event) => {
            setEndpoint(event.target.value);
            writeStored(AI_ENDPOINT_KEY, event.target.value);
          }}
        />
        <UnreachableAddressNote address={endpoint} />
      </label>
      <label className="field">
        <span>MODEL NAME</span>
        <input
          type="text"
          placeholder={mode === "ollama" ? "qwen2.5:1.5b" : "Your provider's model ID"}
          value={model}
          onChange={(event) => {
            setModel(event.target.value);
            writeStored(AI_MODEL_KEY, event.target.value);
          }}
        />
      </label>
      <label className="field">
        <span>{keySaved ? "API KEY · SAVED SECURELY" : "API KEY (OPTIONAL FOR LOCAL ENDPOINTS)"}</span>
        <input
          type="password"
          autoComplete="off"
          placeholder="Enter your provider API key"
          value={apiKey}
          onChange={(event) => frame.setKeyState({ apiKey: event.target.value, keySaved: false })}
        />
      </label>
      <div className="button-row">
        <button type="button" className={saving ? "primary-button button-working" : "primary-button"} disabled={busy} onClick={save}>
          {saving ? (
            <>
              <LoaderCircle size={15} className="spin" aria-hidden />
              {" Saving…"}
            </>
          ) : (
            "Save connection settings"
          )}
        </button>
        <button type="button" className={testing ? "secondary-button button-working" : "secondary-button"} disabled={busy} onClick={test}>
          {testing ? (
            <>
              <LoaderCircle size={15} className="spin" aria-hidden />
              {" Testing…"}
            </>
          ) : (
            "Test AI connection"
          )}
        </button>
        <button type="button" className="danger-button" disabled={busy} onClick={openClear}>
          Clear connection
        </button>
      </div>
      {feedback && !clearOpen ? (
        <p className={`connection-feedback ${feedback.kind}`} role="status">
          {feedback.kind === "success" ? "✓ " : "! "}
          {feedback.text}
        </p>
      ) : null}
      <p className="settings-note">
        This connector uses the OpenAI-compatible /v1/chat/completions format. It does not provide an AI service or free API quota. Save your key to the system keyring to keep it between app launches; it is encrypted for your user account and never written to the app database or browser storage. Use only an authorized service for customer information. Kaggle notebooks are not permanent endpoints.
      </p>
      {clearOpen ? (
        <ClearConnectionDialog
          confirmation={confirmation}
          onConfirmationChange={(text) => {
            setConfirmation(text);
            setFeedback(null);
          }}
          feedback={feedback}
          saving={saving}
          onClear={clearNow}
          onClose={() => {
            setClearOpen(false);
            setFeedback(null);
          }}
        />
      ) : null}
    </section>
  );
}
