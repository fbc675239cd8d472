// The AI connection of Settings: saving endpoint, model and key, testing the
// endpoint, and clearing it. Endpoint, model and type live in local storage,
// the key in the system keyring.
import { errorText, invoke } from "../../platform/bridge";
import { readStored, removeStored, writeStored } from "../../platform/storage";
import { AI_ENDPOINT_KEY, AI_MODE_KEY, AI_MODEL_KEY } from "../../platform/storageKeys";
import { unreachableAddressText } from "../../shared/reachableServices";
import { withTimeout, type PostChat } from "./chatPost";

export type ConnectionType = "compatible" | "ollama";

export interface ConnectionFields {
  mode: ConnectionType;
  endpoint: string;
  model: string;
  key: string;
}

export const connectionTestTimeoutMs = 20_000;

export function storedConnectionType(): ConnectionType {
  return readStored(AI_MODE_KEY) === "ollama" ? "ollama" : "compatible";
}

/** The refusal of "Save connection settings" before anything is stored, or null. */
export function saveRefusal(fields: ConnectionFields, keySaved: boolean): string | null {
  const endpoint = fields.endpoint.trim();
  const model = fields.model.trim();
  if ((endpoint === "") !== (model === "")) {
    return "Enter both the endpoint URL and model name, or leave both blank to save only the API key.";
  }
  if (endpoint === "" && fields.key.trim() === "" && !keySaved) return "Enter an endpoint and model, or enter an API key to save.";
  return null;
}

/** Stores the key (read back from the keyring) and the endpoint settings; throws a text on failure. */
export async function saveConnection(fields: ConnectionFields): Promise<void> {
  const endpoint = fields.endpoint.trim();
  const model = fields.model.trim();
  const key = fields.key.trim();
  if (key) {
    await invoke("save_api_key", { apiKey: key });
    const stored = await invoke<string | null>("get_api_key");
    if (stored !== key) throw new Error("The key could not be verified in the system keyring.");
  }
  let stored = true;
  if (endpoint) {
    stored = writeStored(AI_ENDPOINT_KEY, endpoint) && writeStored(AI_MODEL_KEY, model);
  } else {
    removeStored(AI_ENDPOINT_KEY);
    removeStored(AI_MODEL_KEY);
  }
  stored = writeStored(AI_MODE_KEY, fields.mode) && stored;
  if (!stored || (endpoint && (readStored(AI_ENDPOINT_KEY) !== endpoint || readStored(AI_MODEL_KEY) !== model))) {
    throw new Error("The settings could not be verified after saving.");
  }
}

/** A server on this computer: the local type, or a loopback address. */
function isLocalEndpoint(fields: ConnectionFields): boolean {
  if (fields.mode === "ollama") return true;
  try {
    const host = new URL(fields.endpoint.trim()).hostname;
    return host === "localhost" || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host);
  } catch {
    return false;
  }
}

/** The refusal of "Test AI connection" before anything is sent, or null. A local server needs no key. */
export function testRefusal(fields: ConnectionFields): string | null {
  const blank = !fields.endpoint.trim() || !fields.model.trim();
  if (isLocalEndpoint(fields)) return blank ? "Enter the endpoint and model before testing the connection." : null;
  if (blank || !fields.key.trim()) return "Enter the endpoint, model and API key before testing the connection.";
  return null;
}

type ChatMessage = { content?: unknown; refusal?: unknown; reasoning?: unknown };

function firstChoice(data: unknown): { message?: ChatMessage; finish_reason?: unknown } | undefined {
  const choices = (data as { choices?: unknown } | null)?.choices;
  return Array.isArray(choices) ? choices[0] : undefined;
}

/** The reply's user-facing text: string content, a list of parts, or a refusal. */
export function replyText(data: unknown): string {
  const message = firstChoice(data)?.message;
  if (!message) return "";
  const content = message.content;
  if (typeof content === "string") return content;
  if (Array.isArray(content)) {
    return content
      .map((part) => {
        if (typeof part === "string") return part;
        const item = part as { text?: unknown; content?: unknown } | null;
        const text = item?.text ?? item?.content;
        return typeof text === "string" ? text : "";
      })
      .join("\n")
      .trim();
  }
  return typeof message.refusal === "string" ? message.refusal : "";
}

/** Why a reply with no text failed, naming what the provider did send. */
export function blankReplyError(status: number, data: unknown): string {
  const choice = firstChoice(data);
  const finish = choice?.finish_reason ?? "unknown";
  const fields = data && typeof data === "object" ? Object.keys(data) : [];
  const reasoning = choice?.message && typeof choice.message === "object" && "reasoning" in choice.message;
  return (
    `HTTP ${status}; finish_reason=${String(finish)}; response fields=${fields.length ? fields.join(", ") : "none"}.` +
    (reasoning ? " The provider returned reasoning but no user-facing content." : " The provider returned no text content.") +
    " Try a standard chat model or increase completion-token allowance."
  );
}

export type TestOutcome = { ok: true; text: string } | { ok: false; reason: string };

/** Sends the fixed test prompt and reads the answer; never throws. */
export async function testConnection(fields: ConnectionFields, post: PostChat): Promise<TestOutcome> {
  // The web view would refuse the request with a bare "Load failed".
  const unreachable = unreachableAddressText(fields.endpoint);
  if (unreachable) return { ok: false, reason: unreachable };
  const outcome = await withTimeout(connectionTestTimeoutMs, async (signal) => {
    const reply = await post({
      endpoint: fields.endpoint.trim(),
      apiKey: fields.key.trim(),
      signal,
      body: {
        model: fields.model.trim(),
        temperature: 0,
        max_completion_tokens: 128,
        messages: [{ role: "user", content: "Reply with exactly: CONNECTION OK" }],
      },
    });
    if (reply.status < 200 || reply.status > 299) {
      throw new Error(`Provider returned HTTP ${reply.status}: ${reply.body.slice(0, 500) || reply.statusText}`);
    }
    const data: unknown = JSON.parse(reply.body);
    const text = replyText(data).trim();
    if (!text) throw new Error(blankReplyError(reply.status, data));
    return text;
  });
  if ("value" in outcome) return { ok: true, text: outcome.value };
  if ("timedOut" in outcome) return { ok: false, reason: "Connection test timed out after 20 seconds." };
  return { ok: false, reason: errorText(outcome.error) };
}
