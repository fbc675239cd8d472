// The setup wizard's checks: a Groq key against Groq's chat endpoint, the
// optional Deepgram key, and the microphone with a short playback-capture start
// (both through the capture engine, which holds the captures).
import { errorText, invoke, isRefusal, plainErrorText } from "../../platform/bridge";
import { readStored, writeStored } from "../../platform/storage";
import { AI_ENDPOINT_KEY, AI_MODE_KEY, AI_MODEL_KEY, AUDIO_VERIFIED_KEY, PREFERENCE_KEYS } from "../../platform/storageKeys";
import { groqChatEndpoint, groqSpeechEndpoint } from "../buildConfig";
import { deepgramNetworkFailure, deepgramRefusedKey } from "../../shared/deepgramDiagnosis";
import { microphoneFailure, noMicrophoneText } from "../../shared/microphoneFailure";
import type { AudioCheckPort, PlaybackCheck } from "../../session/captureEngine";
import { ENGINE_NOT_READY } from "../../session/sessionController";
import { withTimeout, type PostChat } from "./chatPost";

export const keyCheckTimeoutMs = 15_000;
export const KEY_CHECK_MODELS = ["openai/gpt-oss-20b", "openai/gpt-oss-120b", "qwen/qwen3.8-27b"];
export const DEFAULT_GROQ_MODEL = "openai/gpt-oss-20b";
/** Segment transcription as a verified Groq key sets it up. */
export const GROQ_SPEECH = { speechEndpoint: groqSpeechEndpoint, speechModel: "whisper-large-v3-turbo" } as const;
export const DEEPGRAM_CHECK_QUERY = "model=nova-3&language=multi&encoding=linear16&sample_rate=16000&channels=1&punctuate=true";

function keyCheckBody(model: string) {
  const gptOss = model.includes("gpt-oss");
  return {
    model,
    temperature: gptOss ? 1 : 0.2,
    max_completion_tokens: 48,
    reasoning_effort: gptOss ? "low" : "none",
    messages: [{ role: "user", content: "Reply OK." }],
  };
}

/**
 * Finds the first model that answers the key. A refusal other than 401/403
 * moves on to the next model; a time-out or network failure ends the check.
 * Throws the failure's message.
 */
export async function findAnsweringModel(key: string, post: PostChat): Promise<string> {
  let refusal = "";
  for (const model of KEY_CHECK_MODELS) {
    const outcome = await withTimeout(keyCheckTimeoutMs, (signal) =>
      post({ endpoint: groqChatEndpoint, apiKey: key, body: keyCheckBody(model), signal }),
    );
    if ("timedOut" in outcome) throw new Error(GROQ_TIMED_OUT);
    // The platform's own words ("Failed to fetch", "Load failed") say nothing to the user.
    if ("error" in outcome) throw new Error(GROQ_UNREACHABLE);
    const reply = outcome.value;
    if (reply.status >= 200 && reply.status <= 299) return model;
    refusal = `HTTP ${reply.status}: ${reply.body.slice(0, 180)}`;
    if (reply.status === 401 || reply.status === 403) {
      throw new Error(`Groq refused this key (${refusal}). It was not saved; copy the key again from the Groq key page and paste it here.`);
    }
  }
  throw new Error(`Groq could not check the key (${refusal}). It was not saved; try again in a moment.`);
}

export const GROQ_UNREACHABLE =
  "Groq could not be reached, so your key was not checked or saved. Check your internet connection, then press Verify & Save again.";
export const GROQ_TIMED_OUT = `Groq did not answer within ${keyCheckTimeoutMs / 1000} seconds, so your key was not saved. Check your internet connection, then press Verify & Save again.`;

/**
 * Verifies the key, saves it (read back from the keyring) and points the chat
 * connection and segment transcription at Groq. Returns the answering model.
 */
export async function verifyAndSaveGroqKey(key: string, post: PostChat): Promise<string> {
  const model = await findAnsweringModel(key, post);
  await invoke("save_api_key", { apiKey: key });
  if ((await invoke<string | null>("get_api_key")) !== key) {
    throw new Error("The key could not be verified in the system keyring.");
  }
  const stored = [
    writeStored(AI_MODE_KEY, "compatible"),
    writeStored(AI_ENDPOINT_KEY, groqChatEndpoint),
    writeStored(AI_MODEL_KEY, model),
    writeStored(PREFERENCE_KEYS.speechEndpoint, GROQ_SPEECH.speechEndpoint),
    writeStored(PREFERENCE_KEYS.speechModel, GROQ_SPEECH.speechModel),
  ];
  if (stored.includes(false)) throw new Error("The key is saved, but the Groq connection could not be stored on this device.");
  return model;
}

/** The model the chat connection uses after the wizard verified a key. */
export function modelAfterKeyCheck(): string {
  return readStored(AI_MODEL_KEY) || DEFAULT_GROQ_MODEL;
}

/** `saved`: the keyring took the key (whatever the diagnosis said). */
export type DeepgramOutcome = { note: string; verified: boolean; saved: boolean; earlierKey: string | null };

/**
 * Saves the Deepgram key and diagnoses it. When the diagnosis is not "OK" and
 * a different key was saved before, that key is handed back so the user can keep it.
 */
export async function saveAndDiagnoseDeepgramKey(key: string): Promise<DeepgramOutcome> {
  let earlier: string | null = null;
  try {
    earlier = await invoke<string | null>("get_deepgram_api_key");
  } catch {
    earlier = null;
  }
  const earlierKey = earlier && earlier.trim() && earlier !== key ? earlier : null;
  try {
    await invoke("save_deepgram_api_key", { apiKey: key });
  } catch (error) {
    return { note: `Could not save the Deepgram key: ${sentence(plainErrorText(error))} The key was not kept.`, verified: false, saved: false, earlierKey: null };
  }
  try {
    const diagnosis = await invoke<string>("diagnose_deepgram", { query: DEEPGRAM_CHECK_QUERY });
    return { note: deepgramNote(diagnosis), verified: diagnosis === "OK", saved: true, earlierKey: diagnosis === "OK" ? null : earlierKey };
  } catch (error) {
    return { note: `Could not verify Deepgram: ${sentence(errorText(error))} The key is saved.`, verified: false, saved: true, earlierKey };
  }
}

/** The note for the diagnosis of the key just saved: what happened and that the key was kept. */
export function deepgramNote(diagnosis: string): string {
  if (diagnosis === "OK") return "Deepgram verified! Multi-speaker diarization & ultra-fast captions are ready.";
  const network = deepgramNetworkFailure(diagnosis);
  if (network !== null) {
    return `Deepgram could not be reached (${network}), so the key was not checked. It is saved and will be tried when you start a session.`;
  }
  if (deepgramRefusedKey(diagnosis)) {
    return `Deepgram refused this key (${diagnosis}). It is saved anyway; paste a working key and press Verify Deepgram again.`;
  }
  return `Deepgram returned: ${sentence(diagnosis)} The key is saved.`;
}

/** The text with a closing full stop unless it already ends a sentence. */
function sentence(text: string): string {
  return /[.!?]$/u.test(text.trim()) ? text.trim() : `${text.trim()}.`;
}

/** `verified`: the microphone was opened (the step is shown done, and stored so). */
export type AudioCheck = { ok: true; line: string; verified: boolean } | { ok: false; error: string };

/**
 * Asks the capture engine to open the microphone and to start and stop the
 * playback capture once. A capture another holds (the session, a Settings test)
 * is not checked and the line says so; a playback capture that does not start
 * fails the check; the line claims only what ran.
 */
export async function checkAudioDevices(captures: AudioCheckPort | null): Promise<AudioCheck> {
  if (!captures) return { ok: false, error: ENGINE_NOT_READY };
  let detected: string;
  let microphoneChecked = false;
  try {
    const microphone = await captures.checkMicrophone();
    if ("heldBy" in microphone) {
      detected = `The microphone is in use by ${microphone.heldBy}; not checked`;
    } else {
      const inputs = await captures.countInputs();
      detected = `Detected "${microphone.label || "Default Microphone"}" (${inputs} input device${inputs === 1 ? "" : "s"})`;
      microphoneChecked = true;
    }
  } catch (error) {
    return { ok: false, error: await microphoneFailureText(captures, error) };
  }
  let playback: PlaybackCheck;
  try {
    playback = await captures.checkPlayback();
  } catch (error) {
    if (isRefusal(error)) {
      return { ok: false, error: `${detected}, but playback capture could not be checked: the program refused the check's request. Please report this problem.` };
    }
    return { ok: false, error: `${detected}, but playback capture did not start: ${errorText(error)}` };
  }
  const playbackLine = "heldBy" in playback ? `Playback capture is in use by ${playback.heldBy}; not checked.` : null;
  if (!microphoneChecked) return { ok: true, verified: false, line: `${detected}. ${playbackLine ?? "Automatic playback capture works."}` };
  // A passed check is kept: the next window shows the step done as this one does.
  writeStored(AUDIO_VERIFIED_KEY, "true");
  return { ok: true, verified: true, line: playbackLine ? `Audio ready! ${detected}. ${playbackLine}` : `Audio ready! ${detected} + automatic playback capture.` };
}

export const NO_MICROPHONE = noMicrophoneText("Test My Mic & Audio");

/** Why the microphone did not open, in words that say what to do. */
async function microphoneFailureText(captures: AudioCheckPort, error: unknown): Promise<string> {
  const inputs = await captures.countInputs().catch(() => -1);
  const failure = microphoneFailure(error, inputs);
  if (failure === "refused") {
    return `Microphone access blocked: ${plainErrorText(error)}. Check your system's sound and privacy settings for microphone access.`;
  }
  if (failure === "missing") return NO_MICROPHONE;
  return `The microphone could not be opened: ${sentence(plainErrorText(error))} Check your system's sound settings, then press Test My Mic & Audio again.`;
}
