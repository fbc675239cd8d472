// The chat-completions client: one request per candidate model, rate limits
// and authorization failures, one automatic retry, and the reply text.
import { unreachableAddressText } from "../shared/reachableServices";

export const aiTimeoutMs = 30_000;
export const rateLimitMaxRetrySec = 8.5;
export const retryMarginMs = 350;
export const retryWaitMinMs = 1_200;
export const retryWaitMaxMs = 8_500;
export const errorDetailChars = 700;

export const GROQ_HOST = "api.groq.com";
const GROQ_FALLBACK_MODELS = ["openai/gpt-oss-120b", "qwen/qwen3.8-27b", "openai/gpt-oss-20b"];

export const TIMEOUT_ERROR = "The AI request timed out after 30 seconds. Check your internet connection and AI provider status.";
export const NO_VALID_RESPONSE = "The AI endpoint did not return a valid response.";

export interface AiConnection {
  endpoint: string;
  model: string;
  /** Bearer token; empty for a server that needs none. */
  key: string;
}

export function connectionConfigured(connection: Pick<AiConnection, "endpoint" | "model">): boolean {
  return connection.endpoint.trim() !== "" && connection.model.trim() !== "";
}

export function isGroqEndpoint(endpoint: string): boolean {
  return endpoint.toLowerCase().includes(GROQ_HOST);
}

export function modelCandidates(endpoint: string, model: string): string[] {
  const list = [model.trim(), ...(isGroqEndpoint(endpoint) ? GROQ_FALLBACK_MODELS : [])];
  return list.filter((id, i) => id !== "" && list.indexOf(id) === i);
}

export interface ChatRequestBody {
  model: string;
  temperature: number;
  max_completion_tokens: number;
  reasoning_effort?: "low" | "none";
  messages: { role: "system" | "user"; content: string }[];
}

export function requestBody(endpoint: string, model: string, system: string, user: string): ChatRequestBody {
  const groq = isGroqEndpoint(endpoint);
  const gptOss = groq && /gpt-oss/i.test(model);
  const qwen3 = groq && /qwen3/i.test(model);
  return {
    model,
    temperature: gptOss ? 1 : 0.25,
    max_completion_tokens: gptOss ? 650 : 480,
    ...(gptOss ? { reasoning_effort: "low" as const } : qwen3 ? { reasoning_effort: "none" as const } : {}),
    messages: [
      { role: "system", content: system },
      { role: "user", content: user },
    ],
  };
}

/** Seconds of a "try again in" phrase, else a positive retry-after header, else 0. */
export function parseRetryHint(detail: string, retryAfter: string | null): number {
  const phrase = /try\s+again\s+in\s+([0-9.]+)\s*(ms|s)\b/iu.exec(detail);
  if (phrase) {
    const value = Number.parseFloat(phrase[1]);
    if (Number.isFinite(value)) return phrase[2].toLowerCase() === "ms" ? value / 1000 : value;
  }
  const header = Number(retryAfter?.trim() || Number.NaN);
  return Number.isFinite(header) && header > 0 ? header : 0;
}

function asText(value: unknown): string {
  if (typeof value === "string") return value;
  // A structured detail (a list of validation errors, say) is shown as JSON, not "[object Object]".
  return JSON.stringify(value) ?? "";
}

/** The error text of a failed response body. */
export function errorDetail(body: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return body;
  }
  if (typeof parsed === "object" && parsed !== null) {
    const record = parsed as Record<string, unknown>;
    const error = record.error;
    if (typeof error === "object" && error !== null && (error as Record<string, unknown>).message != null) {
      return asText((error as Record<string, unknown>).message);
    }
    if (record.message != null) return asText(record.message);
    if (record.detail != null) return asText(record.detail);
  }
  return body;
}

/** Milliseconds to wait after a hint: the hint plus the margin, clamped. */
export function retryWaitMs(hintSec: number): number {
  // Rounded to microseconds first: 1.1 s must give 1,100 ms, not 1,101.
  const hintMs = Math.ceil(Math.round(hintSec * 1e6) / 1e3);
  return Math.min(retryWaitMaxMs, Math.max(retryWaitMinMs, hintMs + retryMarginMs));
}

export function retryStatusText(waitMs: number): string {
  return `Provider rate limit — retrying automatically in ${Math.ceil(waitMs / 1000)}s…`;
}

const THINK_SECTION = /<think>[\s\S]*?<\/think>/giu;
// A reply cut off inside a reasoning section has no closing tag: nothing after the opening tag is an answer.
const UNCLOSED_THINK = /<think>[\s\S]*$/iu;

export function stripReasoning(text: string): string {
  return text.replace(THINK_SECTION, "").replace(UNCLOSED_THINK, "").trim();
}

function contentText(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content
    .map((element) => {
      if (typeof element === "string") return element;
      if (typeof element !== "object" || element === null) return "";
      const record = element as Record<string, unknown>;
      if (typeof record.text === "string") return record.text;
      if (typeof record.content === "string") return record.content;
      return "";
    })
    .join("\n")
    .trim();
}

/** The displayable reply of a response body and the first choice's finish reason. */
export function replyText(data: unknown): { text: string; finishReason: string } {
  const choices = (data as { choices?: unknown } | null)?.choices;
  const first = Array.isArray(choices) ? (choices[0] as Record<string, unknown> | undefined) : undefined;
  const message = first?.message as Record<string, unknown> | undefined;
  const reason = first?.finish_reason;
  return {
    text: stripReasoning(contentText(message?.content)),
    finishReason: typeof reason === "string" && reason !== "" ? reason : "unknown",
  };
}

export function noDisplayableText(finishReason: string): string {
  return `The AI endpoint returned no displayable text (finish_reason=${finishReason}).`;
}

export interface CompletionAttempt {
  ok: boolean;
  status: number;
  data?: unknown;
  detail?: string;
  retrySec?: number;
  abortedBySpeech?: boolean;
}

// --- live registration ---------------------------------------------------------

// The abort handle of the live request in flight, or of a live generation
// waiting out a rate limit: customer speech and the end of a session abort it.
let liveHandle: AbortController | null = null;

function registerLive(controller: AbortController): void {
  liveHandle?.abort();
  liveHandle = controller;
}

function releaseLive(controller: AbortController): void {
  if (liveHandle === controller) liveHandle = null;
}

/** Aborts the live request in flight (or the live rate-limit wait), if any; true when there was one. */
export function abortLiveRequest(): boolean {
  const handle = liveHandle;
  liveHandle = null;
  handle?.abort();
  return handle !== null;
}

export interface CompletionRequest {
  connection: AiConnection;
  model: string;
  system: string;
  user: string;
  live?: boolean;
  fetchImpl?: typeof fetch;
}

/** One request. Throws only on time-out and network failure (texts ready to show). */
export async function requestCompletion(request: CompletionRequest): Promise<CompletionAttempt> {
  const { connection, model, live = false } = request;
  const doFetch = request.fetchImpl ?? globalThis.fetch.bind(globalThis);
  const controller = new AbortController();
  if (live) registerLive(controller);
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, aiTimeoutMs);
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const key = connection.key.trim();
  if (key) headers.Authorization = `Bearer ${key}`;
  try {
    const response = await doFetch(connection.endpoint.trim(), {
      method: "POST",
      headers,
      body: JSON.stringify(requestBody(connection.endpoint, model, request.system, request.user)),
      signal: controller.signal,
    });
    if (response.ok) return { ok: true, status: response.status, data: await response.json() };
    const detail = errorDetail(await response.text()) || response.statusText;
    return {
      ok: false,
      status: response.status,
      detail: detail.slice(0, errorDetailChars),
      retrySec: parseRetryHint(detail, response.headers.get("retry-after")),
    };
  } catch (error) {
    if (controller.signal.aborted && !timedOut) return { ok: false, status: 0, abortedBySpeech: true };
    if (timedOut) throw new Error(TIMEOUT_ERROR);
    const reason = error instanceof Error ? error.message : String(error);
    // The web view refuses an address outside its security policy with a bare "Load failed".
    throw new Error(unreachableAddressText(connection.endpoint) ?? `Could not reach the AI endpoint: ${reason}. Check network access and the endpoint address.`);
  } finally {
    clearTimeout(timer);
    releaseLive(controller);
  }
}

export type CompletionResult =
  | { kind: "answer"; text: string; model: string }
  | { kind: "silent" }
  | { kind: "failed"; error: string };

export interface CompletionOptions {
  connection: AiConnection;
  system: string;
  user: string;
  live: boolean;
  /** A live generation whose turn is no longer current ends silently at each check. */
  superseded?: () => boolean;
  onStatus?: (text: string) => void;
  fetchImpl?: typeof fetch;
}

/**
 * Waits for `work`, holding the live registration when live: the other
 * party's speech, the session's end or a newer live request abort the wait
 * (null), so a live generation is abortable between its requests too.
 */
export function whileLive<T>(work: Promise<T>, live: boolean): Promise<{ value: T } | null> {
  if (!live) return work.then((value) => ({ value }));
  const controller = new AbortController();
  registerLive(controller);
  return new Promise<{ value: T } | null>((done, fail) => {
    controller.signal.addEventListener("abort", () => done(null));
    work.then((value) => done({ value }), fail);
  }).finally(() => releaseLive(controller));
}

function delay(ms: number): Promise<void> {
  return new Promise((done) => setTimeout(done, ms));
}

function httpError(attempt: CompletionAttempt): string {
  return attempt.detail ? `AI endpoint returned HTTP ${attempt.status}: ${attempt.detail}` : "Unknown error";
}

/** Tries the candidate models, retries once after a short rate limit, and extracts the reply. */
export async function obtainCompletion(options: CompletionOptions): Promise<CompletionResult> {
  const { connection, live } = options;
  const superseded = () => live && (options.superseded?.() ?? false);
  const send = (model: string) =>
    requestCompletion({ connection, model, system: options.system, user: options.user, live, fetchImpl: options.fetchImpl });

  let answer: { data: unknown; model: string } | null = null;
  let lastError = "";
  let allRateLimited = true;
  let smallestHint = 0;
  try {
    for (const model of modelCandidates(connection.endpoint, connection.model)) {
      if (superseded()) return { kind: "silent" };
      const attempt = await send(model);
      if (attempt.abortedBySpeech) return { kind: "silent" };
      if (attempt.ok) {
        answer = { data: attempt.data, model };
        break;
      }
      lastError = httpError(attempt);
      if (attempt.status === 429) {
        const hint = attempt.retrySec ?? 0;
        if (hint > 0 && (smallestHint === 0 || hint < smallestHint)) smallestHint = hint;
        continue;
      }
      allRateLimited = false;
      if (model === connection.model.trim() && (attempt.status === 401 || attempt.status === 403)) break;
    }

    if (!answer && lastError && allRateLimited && smallestHint > 0 && smallestHint <= rateLimitMaxRetrySec) {
      const waitMs = retryWaitMs(smallestHint);
      options.onStatus?.(retryStatusText(waitMs));
      if (!(await whileLive(delay(waitMs), live))) return { kind: "silent" };
      if (superseded()) return { kind: "silent" };
      const model = connection.model.trim();
      const attempt = await send(model);
      if (attempt.abortedBySpeech) return { kind: "silent" };
      if (attempt.ok) answer = { data: attempt.data, model };
      else lastError = httpError(attempt);
    }
  } catch (error) {
    return { kind: "failed", error: error instanceof Error ? error.message : String(error) };
  }

  if (!answer) return { kind: "failed", error: lastError || NO_VALID_RESPONSE };
  const { text, finishReason } = replyText(answer.data);
  if (superseded()) return { kind: "silent" };
  if (!text) return { kind: "failed", error: noDisplayableText(finishReason) };
  return { kind: "answer", text, model: answer.model };
}
