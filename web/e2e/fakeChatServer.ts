// A scripted OpenAI-compatible chat-completions server on loopback. It answers
// CORS preflights like a hosted service does, so a page of another origin can
// post to it; whether it exposes retry-after to the page is a switch.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";

export interface ScriptedReply {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
  /** Never answer; the request stays open until the client gives up. */
  hang?: boolean;
}

export interface RecordedRequest {
  model: string;
  authorization: string | undefined;
  body: Record<string, unknown>;
  /** Set when the client closed the connection before an answer. */
  aborted: boolean;
  /** When the request arrived (Date.now()). */
  at: number;
}

export interface FakeChatServer {
  url: string;
  requests: RecordedRequest[];
  script(replies: ScriptedReply[]): void;
  /** Whether Access-Control-Expose-Headers names retry-after. */
  exposeRetryAfter: boolean;
  close(): Promise<void>;
}

/** `port` 0 picks a free one; the desktop program's policy admits only the local-model port 11434. */
export async function startFakeChatServer(port = 0): Promise<FakeChatServer> {
  let queue: ScriptedReply[] = [];
  const requests: RecordedRequest[] = [];
  const open = new Set<ServerResponse>();
  const fake: FakeChatServer = {
    url: "",
    requests,
    exposeRetryAfter: true,
    script(replies) {
      queue = [...replies];
      requests.length = 0;
    },
    close: () =>
      new Promise((done) => {
        for (const response of open) response.destroy();
        server.close(() => done());
      }),
  };

  const cors = (): Record<string, string> => ({
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "POST, OPTIONS",
    "Access-Control-Allow-Headers": "content-type, authorization",
    ...(fake.exposeRetryAfter ? { "Access-Control-Expose-Headers": "retry-after" } : {}),
  });

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const at = Date.now();
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors()).end();
      return;
    }
    let text = "";
    for await (const chunk of req) text += chunk;
    const body = JSON.parse(text) as Record<string, unknown>;
    const record: RecordedRequest = { model: String(body.model), authorization: req.headers.authorization, body, aborted: false, at };
    requests.push(record);
    const reply = queue.shift() ?? { status: 500, body: { error: { message: "script ran out" } } };
    if (reply.hang) {
      open.add(res);
      res.on("close", () => {
        record.aborted = !res.writableEnded;
        open.delete(res);
      });
      return;
    }
    res
      .writeHead(reply.status, { "Content-Type": "application/json", ...cors(), ...reply.headers })
      .end(typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body ?? {}));
  };

  const server: Server = createServer((req, res) => void handle(req, res));
  await new Promise<void>((ok) => server.listen(port, "127.0.0.1", ok));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no address");
  fake.url = `http://127.0.0.1:${address.port}/v1/chat/completions`;
  return fake;
}

export const answer = (content: string): ScriptedReply => ({ status: 200, body: { choices: [{ message: { content }, finish_reason: "stop" }] } });
export const rateLimited = (message: string, headers: Record<string, string> = {}): ScriptedReply => ({
  status: 429,
  body: { error: { message } },
  headers,
});
