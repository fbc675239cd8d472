// The one request the connection test and the setup wizard send: a chat-completions
// POST whose raw reply they read themselves. Injected so tests hand in a fake.
export interface ChatPost {
  endpoint: string;
  apiKey: string;
  body: Record<string, unknown>;
  signal: AbortSignal;
}

export interface ChatReply {
  status: number;
  statusText: string;
  body: string;
}

export type PostChat = (request: ChatPost) => Promise<ChatReply>;

export const postChat: PostChat = async ({ endpoint, apiKey, body, signal }) => {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  // A local server takes no key: none is sent rather than an empty one.
  if (apiKey) headers.Authorization = `Bearer ${apiKey}`;
  const response = await fetch(endpoint, {
    method: "POST",
    headers,
    body: JSON.stringify(body),
    signal,
  });
  return { status: response.status, statusText: response.statusText, body: await response.text() };
};

/** Runs `send` with an abort signal that fires after `ms`; tells a time-out from other failures. */
export async function withTimeout<T>(ms: number, send: (signal: AbortSignal) => Promise<T>): Promise<{ value: T } | { timedOut: true } | { error: unknown }> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, ms);
  try {
    return { value: await send(controller.signal) };
  } catch (error) {
    return timedOut ? { timedOut: true } : { error };
  } finally {
    clearTimeout(timer);
  }
}
