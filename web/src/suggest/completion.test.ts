import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { unreachableAddressText } from "../shared/reachableServices";
import {
  abortLiveRequest,
  errorDetail,
  modelCandidates,
  NO_VALID_RESPONSE,
  obtainCompletion,
  parseRetryHint,
  replyText,
  requestBody,
  requestCompletion,
  retryWaitMs,
  TIMEOUT_ERROR,
  type CompletionResult,
} from "./completion";

const GROQ = "https://api.groq.com/openai/v1/chat/completions";
const LOCAL = "http://127.0.0.1:11434/v1/chat/completions";

describe("request bodies", () => {
  it.each<[string, string, string, object]>([
    ["another service", LOCAL, "llama3", { model: "llama3", temperature: 0.25, max_completion_tokens: 480 }],
    ["Groq, gpt-oss", GROQ, "openai/GPT-OSS-20b", { model: "openai/GPT-OSS-20b", temperature: 1, max_completion_tokens: 650, reasoning_effort: "low" }],
    ["Groq, qwen3", GROQ, "qwen/qwen3.8-27b", { model: "qwen/qwen3.8-27b", temperature: 0.25, max_completion_tokens: 480, reasoning_effort: "none" }],
    ["gpt-oss elsewhere", LOCAL, "gpt-oss:20b", { model: "gpt-oss:20b", temperature: 0.25, max_completion_tokens: 480 }],
    ["qwen3 elsewhere", LOCAL, "qwen3:8b", { model: "qwen3:8b", temperature: 0.25, max_completion_tokens: 480 }],
  ])("%s", (_case, endpoint, model, head) => {
    const body = requestBody(endpoint, model, "SYS", "USER");
    expect(body).toEqual({ ...head, messages: [{ role: "system", content: "SYS" }, { role: "user", content: "USER" }] });
    expect(Object.keys(body).at(-1)).toBe("messages");
  });

  it.each<[string, string, string[]]>([
    [LOCAL, "llama3", ["llama3"]],
    [GROQ, "openai/gpt-oss-20b", ["openai/gpt-oss-20b", "openai/gpt-oss-120b", "qwen/qwen3.8-27b"]],
    [GROQ, " ", ["openai/gpt-oss-120b", "qwen/qwen3.8-27b", "openai/gpt-oss-20b"]],
  ])("candidates at %s for %j", (endpoint, model, list) => {
    expect(modelCandidates(endpoint, model)).toEqual(list);
  });
});

describe("retry hints", () => {
  it.each<[string, string | null, number]>([
    ["Please try again in 450ms", "3", 0.45],
    ["Rate limit reached. Please try again in 2.5s.", null, 2.5],
    ["TRY AGAIN IN 12 s", null, 12],
    ["slow down", "3", 3],
    ["slow down", "0", 0],
    ["slow down", "Wed, 21 Oct 2015 07:28:00 GMT", 0],
    ["slow down", null, 0],
  ])("%j with retry-after %j", (detail, header, seconds) => {
    expect(parseRetryHint(detail, header)).toBe(seconds);
  });

  it.each<[number, number]>([
    [0.8, 1_200],
    [1.1, 1_450],
    [2, 2_350],
    [0.45, 1_200],
    [8.5, 8_500],
  ])("a hint of %s s waits %s ms", (hint, wait) => {
    expect(retryWaitMs(hint)).toBe(wait);
  });
});

describe("error details and reply text", () => {
  it.each<[string, string]>([
    ['{"error":{"message":"Invalid API Key"}}', "Invalid API Key"],
    ['{"message":"top level"}', "top level"],
    ['{"detail":"not found"}', "not found"],
    ['{"detail":[{"loc":["body"],"msg":"bad"}]}', '[{"loc":["body"],"msg":"bad"}]'],
    ['{"error":{"message":{"code":7}}}', '{"code":7}'],
    ["<html>Bad gateway</html>", "<html>Bad gateway</html>"],
    ['{"other":1}', '{"other":1}'],
  ])("%s", (body, detail) => {
    expect(errorDetail(body)).toBe(detail);
  });

  const reply = (content: unknown, finish_reason?: string) => ({ choices: [{ message: { content }, finish_reason }] });
  it.each<[string, unknown, string, string]>([
    ["a text", reply("  Hello.  "), "Hello.", "unknown"],
    ["a list of parts", reply(["One", { text: "Two" }, { content: "Three" }, { other: 1 }, 5]), "One\nTwo\nThree", "unknown"],
    ["reasoning removed across lines, any case", reply("<THINK>plan\nsteps</think>Answer.<think>more</Think>", "stop"), "Answer.", "stop"],
    ["only reasoning", reply("<think>hmm</think>", "length"), "", "length"],
    ["cut off inside reasoning", reply("<think>I should say the price is 40", "length"), "", "length"],
    ["answer before a cut-off reasoning section", reply("Sure.<think>then", "length"), "Sure.", "length"],
    ["no choices", {}, "", "unknown"],
    ["a number as content", reply(7), "", "unknown"],
  ])("%s", (_case, data, text, finishReason) => {
    expect(replyText(data)).toEqual({ text, finishReason });
  });
});

// --- a scripted endpoint --------------------------------------------------------

interface Scripted {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
  hang?: boolean;
}

function scriptedFetch(script: Scripted[]) {
  const requests: { model: string; headers: Record<string, string>; method?: string }[] = [];
  const fetchImpl = vi.fn(async (_url: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const body = JSON.parse(String(init?.body));
    requests.push({ model: body.model, headers: init?.headers as Record<string, string>, method: init?.method });
    const step = script.shift() ?? { status: 500, body: { error: { message: "script ran out" } } };
    if (step.hang) {
      return new Promise((_resolve, reject) => {
        init?.signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError")));
      });
    }
    const text = typeof step.body === "string" ? step.body : JSON.stringify(step.body ?? {});
    return new Response(text, { status: step.status, headers: step.headers });
  });
  return { fetchImpl: fetchImpl as unknown as typeof fetch, requests };
}

const ok = (content: string): Scripted => ({ status: 200, body: { choices: [{ message: { content }, finish_reason: "stop" }] } });
const limited = (message: string, headers: Record<string, string> = {}): Scripted => ({ status: 429, body: { error: { message } }, headers });
const fail = (status: number, message = "nope"): Scripted => ({ status, body: { error: { message } } });

describe("trying the candidates", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    abortLiveRequest();
  });

  async function run(endpoint: string, model: string, script: Scripted[], live = false, key = "sk-1") {
    const { fetchImpl, requests } = scriptedFetch(script);
    const statuses: string[] = [];
    const done = obtainCompletion({ connection: { endpoint, model, key }, system: "S", user: "U", live, fetchImpl, onStatus: (t) => statuses.push(t) });
    let result: CompletionResult | undefined;
    void done.then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(40_000);
    return { result, models: requests.map((r) => r.model), requests, statuses };
  }

  it("a non-Groq endpoint: one request, an error reported after it", async () => {
    for (const status of [401, 404, 500]) {
      const { result, models } = await run(LOCAL, "llama3", [fail(status)]);
      expect(models).toEqual(["llama3"]);
      expect(result).toEqual({ kind: "failed", error: `AI endpoint returned HTTP ${status}: nope` });
    }
  });

  it("a 429 with a short hint is retried once with the configured model", async () => {
    const { result, models, statuses } = await run(LOCAL, "llama3", [limited("try again in 1.1s"), ok("Done.")]);
    expect(models).toEqual(["llama3", "llama3"]);
    expect(statuses).toEqual(["Provider rate limit — retrying automatically in 2s…"]);
    expect(result).toEqual({ kind: "answer", text: "Done.", model: "llama3" });
  });

  it("three 429s with 2 s, 0.8 s and no hint: one 1,200 ms wait announced as 2 s, then the configured model", async () => {
    const { fetchImpl, requests } = scriptedFetch([limited("try again in 2s"), limited("try again in 0.8s"), limited("busy"), ok("Hi.")]);
    const statuses: string[] = [];
    const done = obtainCompletion({ connection: { endpoint: GROQ, model: "openai/gpt-oss-20b", key: "" }, system: "S", user: "U", live: false, fetchImpl, onStatus: (t) => statuses.push(t) });
    await vi.advanceTimersByTimeAsync(1_199);
    expect(requests).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(await done).toEqual({ kind: "answer", text: "Hi.", model: "openai/gpt-oss-20b" });
    expect(requests.map((r) => r.model)).toEqual(["openai/gpt-oss-20b", "openai/gpt-oss-120b", "qwen/qwen3.8-27b", "openai/gpt-oss-20b"]);
    expect(statuses).toEqual(["Provider rate limit — retrying automatically in 2s…"]);
  });

  it("hints of 12 s everywhere: no retry, the last candidate's error", async () => {
    const { result, models } = await run(GROQ, "m", [limited("try again in 12s"), limited("try again in 12s"), limited("try again in 12s"), limited("last: try again in 12s")]);
    expect(models).toHaveLength(4);
    expect(result).toEqual({ kind: "failed", error: "AI endpoint returned HTTP 429: last: try again in 12s" });
  });

  it("429s without any hint: no retry", async () => {
    const { result, models } = await run(LOCAL, "llama3", [limited("busy")]);
    expect(models).toEqual(["llama3"]);
    expect(result).toEqual({ kind: "failed", error: "AI endpoint returned HTTP 429: busy" });
  });

  it.each([401, 403])("%s on the configured model stops the candidates", async (status) => {
    const { result, models } = await run(GROQ, "my-model", [fail(status, "Invalid API Key")]);
    expect(models).toEqual(["my-model"]);
    expect(result).toEqual({ kind: "failed", error: `AI endpoint returned HTTP ${status}: Invalid API Key` });
  });

  it("a fallback that answers after a 429 is the answer: no retry follows", async () => {
    const { result, models, statuses } = await run(GROQ, "my-model", [limited("try again in 1s"), ok("From the fallback.")]);
    expect(models).toEqual(["my-model", "openai/gpt-oss-120b"]);
    expect(statuses).toEqual([]);
    expect(result).toEqual({ kind: "answer", text: "From the fallback.", model: "openai/gpt-oss-120b" });
  });

  it("a failed retry reports the retry's own error", async () => {
    const { result, models } = await run(LOCAL, "llama3", [limited("try again in 1s"), fail(503, "overloaded")]);
    expect(models).toEqual(["llama3", "llama3"]);
    expect(result).toEqual({ kind: "failed", error: "AI endpoint returned HTTP 503: overloaded" });
  });

  it("every request is a POST", async () => {
    const { requests } = await run(GROQ, "my-model", [fail(500), ok("x")]);
    expect(requests.map((r) => r.method)).toEqual(["POST", "POST"]);
  });

  it("401 on a fallback after a 429: the next is still tried and no retry follows", async () => {
    const { result, models } = await run(GROQ, "my-model", [limited("try again in 1s"), fail(401), fail(500, "down"), fail(403)]);
    expect(models).toEqual(["my-model", "openai/gpt-oss-120b", "qwen/qwen3.8-27b", "openai/gpt-oss-20b"]);
    expect(result).toEqual({ kind: "failed", error: "AI endpoint returned HTTP 403: nope" });
  });

  it("a hang times out after 30 s and no further candidate is tried", async () => {
    const { result, models } = await run(GROQ, "my-model", [{ status: 0, hang: true }]);
    expect(models).toEqual(["my-model"]);
    expect(result).toEqual({ kind: "failed", error: TIMEOUT_ERROR });
    expect(TIMEOUT_ERROR).toBe("The AI request timed out after 30 seconds. Check your internet connection and AI provider status.");
  });

  it("a network failure and an unreadable success body end at once", async () => {
    const failing = (async () => {
      throw new TypeError("Failed to fetch");
    }) as unknown as typeof fetch;
    const result = await obtainCompletion({ connection: { endpoint: GROQ, model: "m", key: "" }, system: "S", user: "U", live: false, fetchImpl: failing });
    expect(result).toEqual({ kind: "failed", error: "Could not reach the AI endpoint: Failed to fetch. Check network access and the endpoint address." });
    const { result: broken, models } = await run(GROQ, "m", [{ status: 200, body: "not json" }]);
    expect(models).toEqual(["m"]);
    expect(broken?.kind === "failed" && broken.error).toMatch(/^Could not reach the AI endpoint: .*\. Check network access and the endpoint address\.$/);
  });

  it("an endpoint outside the security policy is named as such, not as the web view's bare refusal", async () => {
    const refused = (async () => {
      throw new TypeError("Load failed");
    }) as unknown as typeof fetch;
    const endpoint = "http://127.0.0.1:8080/v1/chat/completions";
    const result = await obtainCompletion({ connection: { endpoint, model: "m", key: "" }, system: "S", user: "U", live: false, fetchImpl: refused });
    expect(result).toEqual({ kind: "failed", error: unreachableAddressText(endpoint) });
    expect(unreachableAddressText(endpoint)).toMatch(/^http:\/\/127\.0\.0\.1:8080 is not among the services/);
  });

  it("a reply of reasoning only fails with the finish reason", async () => {
    const { result } = await run(LOCAL, "llama3", [{ status: 200, body: { choices: [{ message: { content: "<think>x</think>" }, finish_reason: "length" }] } }]);
    expect(result).toEqual({ kind: "failed", error: "The AI endpoint returned no displayable text (finish_reason=length)." });
  });

  it("no key: no Authorization header; a key: a bearer token", async () => {
    const without = await run(LOCAL, "llama3", [ok("a")], false, "  ");
    expect(without.requests[0].headers).toEqual({ "Content-Type": "application/json" });
    const withKey = await run(LOCAL, "llama3", [ok("a")], false, " sk-9 ");
    expect(withKey.requests[0].headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer sk-9" });
  });

  it("an error body without detail falls back to the status text, and none at all to the fixed text", async () => {
    const { fetchImpl } = scriptedFetch([]);
    const attempt = await requestCompletion({
      connection: { endpoint: LOCAL, model: "m", key: "" },
      model: "m",
      system: "",
      user: "",
      fetchImpl: (async () => new Response("", { status: 502, statusText: "Bad Gateway" })) as unknown as typeof fetch,
    });
    expect(attempt).toEqual({ ok: false, status: 502, detail: "Bad Gateway", retrySec: 0 });
    expect(fetchImpl).not.toHaveBeenCalled();
    expect(NO_VALID_RESPONSE).toBe("The AI endpoint did not return a valid response.");
  });

  it("cuts an error detail to 700 characters", async () => {
    const { result } = await run(LOCAL, "m", [fail(400, "e".repeat(900))]);
    expect(result).toEqual({ kind: "failed", error: `AI endpoint returned HTTP 400: ${"e".repeat(700)}` });
  });
});

describe("live requests", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("an aborted live request ends silently; a new live request aborts the previous one", async () => {
    const { fetchImpl } = scriptedFetch([{ status: 0, hang: true }, { status: 0, hang: true }]);
    const connection = { endpoint: LOCAL, model: "m", key: "" };
    const first = obtainCompletion({ connection, system: "S", user: "U", live: true, fetchImpl });
    await vi.advanceTimersByTimeAsync(10);
    const second = obtainCompletion({ connection, system: "S", user: "U", live: true, fetchImpl });
    expect(await first).toEqual({ kind: "silent" });
    await vi.advanceTimersByTimeAsync(10);
    abortLiveRequest();
    expect(await second).toEqual({ kind: "silent" });
  });

  it("a typed request is not aborted with the live one", async () => {
    const { fetchImpl } = scriptedFetch([{ status: 0, hang: true }]);
    const typed = obtainCompletion({ connection: { endpoint: LOCAL, model: "m", key: "" }, system: "S", user: "U", live: false, fetchImpl });
    await vi.advanceTimersByTimeAsync(10);
    abortLiveRequest();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await typed).toEqual({ kind: "failed", error: TIMEOUT_ERROR });
  });

  it("stop during a rate-limit wait: no request goes out afterwards", async () => {
    const { fetchImpl, requests } = scriptedFetch([limited("try again in 3s"), ok("late")]);
    const done = obtainCompletion({ connection: { endpoint: LOCAL, model: "m", key: "" }, system: "S", user: "U", live: true, fetchImpl });
    await vi.advanceTimersByTimeAsync(1_000);
    abortLiveRequest();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await done).toEqual({ kind: "silent" });
    expect(requests).toHaveLength(1);
  });

  it("a superseded live generation ends silently before the next attempt", async () => {
    const { fetchImpl, requests } = scriptedFetch([limited("try again in 1s"), ok("x")]);
    const done = obtainCompletion({ connection: { endpoint: GROQ, model: "m", key: "" }, system: "S", user: "U", live: true, fetchImpl, superseded: () => requests.length > 0 });
    expect(await done).toEqual({ kind: "silent" });
    expect(requests).toHaveLength(1);
  });

  it("a live generation superseded during the rate-limit wait ends silently after it", async () => {
    const { fetchImpl, requests } = scriptedFetch([limited("try again in 1s"), ok("late")]);
    let waiting = false;
    const done = obtainCompletion({
      connection: { endpoint: LOCAL, model: "m", key: "" },
      system: "S",
      user: "U",
      live: true,
      fetchImpl,
      onStatus: () => (waiting = true),
      superseded: () => waiting,
    });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await done).toEqual({ kind: "silent" });
    expect(requests).toHaveLength(1);
  });

  it("a superseded live generation ends silently after the response", async () => {
    let current = true;
    const { fetchImpl } = scriptedFetch([ok("x")]);
    const wrapped = (async (url: RequestInfo | URL, init?: RequestInit) => {
      const response = await fetchImpl(url, init);
      current = false;
      return response;
    }) as typeof fetch;
    const done = obtainCompletion({ connection: { endpoint: LOCAL, model: "m", key: "" }, system: "S", user: "U", live: true, fetchImpl: wrapped, superseded: () => !current });
    expect(await done).toEqual({ kind: "silent" });
  });
});
