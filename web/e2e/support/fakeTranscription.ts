// A fake OpenAI-compatible audio-transcription endpoint on loopback. Each
// request takes the next scripted reply: a status with a body, or a hang.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";

export type TranscriptionReply = { status: number; body: unknown } | { hang: true };

export interface TranscriptionRequest {
  authorization: string;
  fields: Record<string, string>;
  fileName: string;
  fileType: string;
  fileBytes: Uint8Array;
}

export interface FakeTranscription {
  /** The endpoint's address (path /openai/v1/audio/transcriptions). */
  url: string;
  requests: TranscriptionRequest[];
  /** Replies for the next requests; when none is left, `fallback` answers. */
  script: TranscriptionReply[];
  close(): Promise<void>;
}

export const PATH = "/openai/v1/audio/transcriptions";

async function readRequest(req: IncomingMessage): Promise<TranscriptionRequest> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  const form = await new Request("http://x/", {
    method: "POST",
    headers: { "content-type": req.headers["content-type"] ?? "" },
    body: Buffer.concat(chunks),
  }).formData();
  const fields: Record<string, string> = {};
  let file: File | null = null;
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") fields[name] = value;
    else file = value;
  }
  return {
    authorization: req.headers.authorization ?? "",
    fields,
    fileName: file?.name ?? "",
    fileType: file?.type ?? "",
    fileBytes: file ? new Uint8Array(await file.arrayBuffer()) : new Uint8Array(),
  };
}

export async function startFakeTranscription(fallback: TranscriptionReply = { status: 200, body: { text: "", segments: [] } }): Promise<FakeTranscription> {
  const hanging = new Set<ServerResponse>();
  const fake: FakeTranscription = { url: "", requests: [], script: [], close: async () => {} };
  const server = createServer(async (req, res) => {
    if (req.method !== "POST" || new URL(req.url ?? "/", "http://x").pathname !== PATH) {
      res.writeHead(404).end();
      return;
    }
    fake.requests.push(await readRequest(req));
    const reply = fake.script.shift() ?? fallback;
    if ("hang" in reply) {
      hanging.add(res);
      return;
    }
    const body = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body);
    res.writeHead(reply.status, { "content-type": "application/json", "access-control-allow-origin": "*" }).end(body);
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no address");
  fake.url = `http://127.0.0.1:${address.port}${PATH}`;
  fake.close = () =>
    new Promise((ok) => {
      for (const res of hanging) res.destroy();
      server.closeAllConnections();
      server.close(() => ok());
    });
  return fake;
}
