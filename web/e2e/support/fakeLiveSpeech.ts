// A fake live speech-to-text service on loopback, speaking the live service's
// messages: the "token" subprotocol carries the key, the query picks the
// parameters (a refused set is answered with HTTP 400 before the upgrade),
// audio arrives as binary frames, KeepAlive and CloseStream as text frames, and
// results come back as interim, final and speech_final messages.
//
// The page reaches it as wss://api.deepgram.com: Chromium maps that host to the
// fake's TLS port (see `chromiumArgs`) and accepts its self-signed certificate.
// The native key diagnosis reaches the same rules over plain HTTP at `httpBase`.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer, type IncomingMessage, type Server } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";

export type Speaker = "Agent" | "Customer";

export interface LiveConnection {
  speaker: Speaker;
  query: URLSearchParams;
  protocols: string[];
  /** Sizes of the binary frames received, in order. */
  frames: number[];
  /** The binary frames themselves: the PCM as it reached the service. */
  audio: Buffer[];
  /** When each final was sent (Date.now()), with its text. */
  finals: { text: string; at: number }[];
  /** Text frames received (KeepAlive, CloseStream). */
  texts: string[];
  socket: WebSocket;
  send(message: unknown): void;
}

export interface FakeLiveSpeechOptions {
  /** The one key the service accepts. */
  key?: string;
  /** An HTTP status refusing a parameter set, or null to accept it. */
  refuse?: (query: URLSearchParams) => number | null;
  /** Phrases each speaker "says": one final per 0.2 s of loud samples (a tone beeps, speech fills it fast). */
  phrases?: Partial<Record<Speaker, string[]>>;
  /** The TLS port; 0 (the default) picks a free one. The desktop program, sent here by /etc/hosts, needs 443. */
  port?: number;
}

export interface FakeLiveSpeech {
  connections: LiveConnection[];
  /** Plain-HTTP base for the native side's `speech_api_base`. */
  httpBase: string;
  /** The TLS port that stands in for wss://api.deepgram.com. */
  wssPort: number;
  /** The throw-away certificate (PEM) of the TLS port, for a trust store that should accept it. */
  certificate: string;
  /** Browser flags that send wss://api.deepgram.com to this fake. */
  chromiumArgs: string[];
  close(): Promise<void>;
}

const LOUD = 1_000;
const INTERIM_AFTER = 1_600;
const FINAL_AFTER = 3_200;

/** A result message as the service sends it; the words spread evenly over `start`..`end` seconds. */
export function resultMessage(text: string, options: { isFinal?: boolean; speechFinal?: boolean; start?: number; end?: number; speaker?: number } = {}) {
  const tokens = text.split(/\s+/u).filter(Boolean);
  const start = options.start ?? 0;
  const step = ((options.end ?? start + tokens.length * 0.4) - start) / Math.max(1, tokens.length);
  return {
    type: "Results",
    is_final: options.isFinal ?? false,
    speech_final: options.speechFinal ?? false,
    channel: {
      alternatives: [
        {
          transcript: text,
          languages: ["en"],
          words: tokens.map((token, i) => ({
            word: token.toLowerCase().replace(/[^\p{L}\p{N}']/gu, ""),
            punctuated_word: token,
            confidence: 0.95,
            start: start + i * step,
            end: start + (i + 1) * step,
            language: "en",
            ...(options.speaker === undefined ? {} : { speaker: options.speaker }),
          })),
        },
      ],
    },
  };
}

function selfSignedCertificate(): { key: Buffer; cert: Buffer } {
  const dir = mkdtempSync(join(tmpdir(), "fake-live-"));
  try {
    execFileSync("openssl", [
      "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=api.deepgram.com",
      "-addext", "subjectAltName=DNS:api.deepgram.com", "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"),
    ], { stdio: "ignore" });
    return { key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function listen(server: Server, port = 0): Promise<number> {
  return new Promise((ok) =>
    server.listen(port, "127.0.0.1", () => {
      const address = server.address();
      ok(typeof address === "object" && address ? address.port : 0);
    }),
  );
}

export async function startFakeLiveSpeech(options: FakeLiveSpeechOptions = {}): Promise<FakeLiveSpeech> {
  const key = options.key ?? "dg-test-key";
  const refuse = options.refuse ?? (() => null);
  const connections: LiveConnection[] = [];

  /** The service's own verdict on a key and a query: null to accept, else a status and a body. */
  const verdict = (givenKey: string, query: URLSearchParams): [number, string] | null => {
    if (givenKey !== key) return [401, JSON.stringify({ err_code: "INVALID_AUTH", err_msg: "Invalid credentials." })];
    const status = refuse(query);
    return status ? [status, JSON.stringify({ err_code: "Bad Request", err_msg: "The parameters are not supported." })] : null;
  };

  const wss = new WebSocketServer({ noServer: true, handleProtocols: (protocols) => (protocols.has("token") ? "token" : false) });
  const upgrade = (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "https://api.deepgram.com");
    const protocols = String(req.headers["sec-websocket-protocol"] ?? "").split(",").map((p) => p.trim());
    const refused = url.pathname === "/v1/listen" ? verdict(protocols[0] === "token" ? protocols[1] ?? "" : "", url.searchParams) : [404, "{}"] as [number, string];
    if (refused) {
      socket.end(`HTTP/1.1 ${refused[0]} Refused\r\ncontent-type: application/json\r\ncontent-length: ${Buffer.byteLength(refused[1])}\r\n\r\n${refused[1]}`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => accept(ws, url.searchParams, protocols));
  };

  const accept = (ws: WebSocket, query: URLSearchParams, protocols: string[]) => {
    const speaker: Speaker = query.get("diarize") === "true" ? "Customer" : "Agent";
    const phrases = [...(options.phrases?.[speaker] ?? [])];
    const connection: LiveConnection = {
      speaker, query, protocols, frames: [], audio: [], finals: [], texts: [], socket: ws,
      send: (message) => ws.send(JSON.stringify(message)),
    };
    connections.push(connection);
    let loud = 0;
    let heard = 0;
    ws.on("message", (data, binary) => {
      if (!binary) {
        const text = data.toString();
        connection.texts.push(text);
        if (text.includes("CloseStream")) ws.close(1000, "");
        return;
      }
      const bytes = data as Buffer;
      connection.frames.push(bytes.length);
      connection.audio.push(Buffer.from(bytes));
      for (let i = 0; i + 1 < bytes.length; i += 2) if (Math.abs(bytes.readInt16LE(i)) > LOUD) loud += 1;
      heard += bytes.length / 2;
      const phrase = phrases[0];
      if (!phrase) return;
      const at = heard / 16_000;
      if (loud >= INTERIM_AFTER && loud - (bytes.length / 2) < INTERIM_AFTER) {
        connection.send(resultMessage(phrase.split(" ").slice(0, 2).join(" "), { start: at - 0.5, end: at, speaker: speaker === "Customer" ? 0 : undefined }));
      }
      if (loud >= FINAL_AFTER) {
        phrases.shift();
        loud = 0;
        connection.send(resultMessage(phrase, { isFinal: true, speechFinal: true, start: at - 1, end: at, speaker: speaker === "Customer" ? 0 : undefined }));
        connection.finals.push({ text: phrase, at: Date.now() });
      }
    });
  };

  const credentials = selfSignedCertificate();
  const tls = createHttpsServer(credentials, (_req, res) => res.writeHead(404).end());
  tls.on("upgrade", upgrade);
  const tlsPort = await listen(tls, options.port);

  // The native diagnosis posts one second of audio to the same path with "Token <key>".
  const http = createHttpServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    req.resume();
    const given = String(req.headers.authorization ?? "").replace(/^Token /u, "");
    const refused = url.pathname === "/v1/listen" ? verdict(given, url.searchParams) : ([404, "{}"] as [number, string]);
    req.on("end", () => {
      if (refused) res.writeHead(refused[0], { "content-type": "application/json" }).end(refused[1]);
      else res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(resultMessage("", { isFinal: true })));
    });
  });
  const httpPort = await listen(http);

  return {
    connections,
    httpBase: `http://127.0.0.1:${httpPort}`,
    wssPort: tlsPort,
    certificate: credentials.cert.toString(),
    chromiumArgs: [`--host-resolver-rules=MAP api.deepgram.com:443 127.0.0.1:${tlsPort}`, "--ignore-certificate-errors"],
    async close() {
      for (const client of wss.clients) client.terminate();
      await Promise.all([tls, http].map((server) => new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      })));
    },
  };
}
