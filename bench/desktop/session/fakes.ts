// The outside services of the session benchmark, on loopback: the live speech
// service on 127.0.0.1:443 (the program reaches it as wss://api.deepgram.com
// through the run's /etc/hosts and CA bundle) and the chat server on the
// local-model port. Speech loops into the private PulseAudio server's sink, and
// the live service plays a conversation to both speakers' streams the way the
// service would while two people talk: turns alternate, interim results every
// 150-300 ms while someone speaks, a final at the end of each sentence. Every
// second OUT_DIR/status.json gets the counts so far. With SEED_FINALS, the
// conversation's finals are first sent that many times in quick succession, so
// the session is measured with a transcript as long as a half-hour call's.
//
// usage: node fakes.mjs OUT_DIR SPEECH_KEY [SEED_FINALS]   (bundled from this file by the benchmark)
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { answer, startFakeChatServer } from "../../../web/e2e/fakeChatServer";
import { resultMessage, startFakeLiveSpeech, type LiveConnection, type Speaker } from "../../../web/e2e/support/fakeLiveSpeech";

const run = promisify(execFile);
const out = process.argv[2];
const KEY = process.argv[3];
const SEED_FINALS = Number(process.argv[4] ?? 0);
const SEED_MS = 15;
const LOCAL_MODEL_PORT = 11434;
const REPLY = "Premium is forty dollars a month billed yearly, and it covers every appliance in the home.";
const WORD_MS = 330;
const INTERIM_MS = [150, 300];
const TURN_GAP_MS = [500, 1_000];

// Each turn is one speaker's sentences; the Customer's turns that end in a
// question are the ones a reply is wanted for.
const CONVERSATION: [Speaker, string[]][] = [
  ["Agent", ["Thank you for calling Northwind Plans, this is Sam speaking.", "How can I help you today?"]],
  ["Customer", ["Hi Sam, my washing machine stopped draining last night.", "Is that covered by the basic plan?"]],
  ["Agent", ["Let me pull up your account first.", "Could you read me the number on your renewal letter?"]],
  ["Customer", ["Sure, it is four four seven one nine two.", "I have had the plan for about two years now."]],
  ["Agent", ["Thanks, I can see the basic plan on the account.", "It covers the dishwasher and the fridge."]],
  ["Customer", ["So the washing machine is not on it?", "What would it cost to add it?"]],
  ["Agent", ["Adding a single appliance is six dollars a month.", "The premium plan covers everything in the home."]],
  ["Customer", ["My neighbour said premium also pays for the call out fee.", "How much is the premium plan?"]],
  ["Agent", ["I can check the current offer for you right now."]],
  ["Customer", ["Please do, and can an engineer come out this week?"]],
];

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

// A fixed seed: every run plays the same conversation at the same pace.
let seed = 0x2545f491;
function between([low, high]: number[]): number {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return low + ((seed >>> 0) % (high - low + 1));
}

const counts: Record<Speaker, { interims: number; finals: number }> = {
  Agent: { interims: 0, finals: 0 },
  Customer: { interims: 0, finals: 0 },
};

/** Seconds of audio a connection has received: the clock its word timings follow. */
const audioSeconds = (connection: LiveConnection) => connection.frames.reduce((sum, size) => sum + size, 0) / 32_000;

async function main(): Promise<void> {
  const live = await startFakeLiveSpeech({ key: KEY, port: 443 });
  const chat = await startFakeChatServer(LOCAL_MODEL_PORT);
  chat.script(Array.from({ length: 1_000 }, () => answer(REPLY)));
  const customerLines = CONVERSATION.filter(([speaker]) => speaker === "Customer").flatMap(([, lines]) => lines);
  const speech = join(out, "customer.wav");
  await run("espeak-ng", ["-w", speech, customerLines.join(" ")]);

  let seeded = 0;
  let playback: ChildProcess | null = null;
  let stopping = false;
  const playLoop = () => {
    if (stopping) return;
    playback = spawn("paplay", ["--device=ci_sink", speech], { stdio: "ignore" });
    playback.on("exit", () => setTimeout(playLoop, 100));
  };
  process.on("SIGTERM", () => {
    stopping = true;
    playback?.kill();
    void Promise.all([live.close(), chat.close()]).then(() => process.exit(0));
  });

  // The newest open stream of a speaker: the page may reconnect.
  const stream = (speaker: Speaker) =>
    live.connections.filter((c) => c.speaker === speaker && c.socket.readyState === c.socket.OPEN).at(-1);
  const status = () => ({
    connections: live.connections.map((c) => ({ speaker: c.speaker, audioSeconds: audioSeconds(c), query: c.query.toString() })),
    sent: counts,
    chatRequests: chat.requests.length,
    seeded,
  });
  setInterval(() => writeStatus(status()), 1_000);
  writeFileSync(join(out, "fake-live.pem"), live.certificate);
  writeFileSync(join(out, "fakes-ready"), "");
  playLoop();

  const send = (speaker: Speaker, text: string, final: boolean, turnEnd: boolean, startedAt: number) => {
    const connection = stream(speaker);
    if (!connection) return;
    const now = audioSeconds(connection);
    connection.send(resultMessage(text, {
      isFinal: final, speechFinal: turnEnd, start: Math.min(startedAt, now), end: now,
      speaker: speaker === "Customer" ? 0 : undefined,
    }));
    if (final) connection.finals.push({ text, at: Date.now() });
    counts[speaker][final ? "finals" : "interims"] += 1;
  };

  // The earlier half hour, in the conversation's order, once both speakers stream.
  while (!stream("Agent") || !stream("Customer")) await sleep(100);
  const seedLines = CONVERSATION.flatMap(([speaker, lines]) => lines.map((line, index) => ({ speaker, line, turnEnd: index === lines.length - 1 })));
  while (seeded < SEED_FINALS) {
    const { speaker, line, turnEnd } = seedLines[seeded % seedLines.length];
    const connection = stream(speaker);
    if (connection) {
      const at = audioSeconds(connection);
      connection.send(resultMessage(line, { isFinal: true, speechFinal: turnEnd, start: Math.max(0, at - 2), end: at,
        speaker: speaker === "Customer" ? 0 : undefined }));
      seeded += 1;
    }
    await sleep(SEED_MS);
  }

  for (;;) {
    for (const [speaker, lines] of CONVERSATION) {
      for (const [index, line] of lines.entries()) {
        const words = line.split(" ");
        const began = Date.now();
        const startedAt = stream(speaker) ? audioSeconds(stream(speaker)!) : 0;
        for (;;) {
          await sleep(between(INTERIM_MS));
          const spoken = Math.floor((Date.now() - began) / WORD_MS);
          if (spoken >= words.length) break;
          if (spoken > 0) send(speaker, words.slice(0, spoken).join(" "), false, false, startedAt);
        }
        send(speaker, line, true, index === lines.length - 1, startedAt);
      }
      await sleep(between(TURN_GAP_MS));
    }
  }
}

/** Whole or not at all: the measurement reads the file while this writes it. */
function writeStatus(value: unknown): void {
  const path = join(out, "status.json");
  writeFileSync(`${path}.part`, `${JSON.stringify(value)}\n`);
  renameSync(`${path}.part`, path);
}

main().catch((error) => {
  console.error(error);
  writeStatus({ error: String(error) });
  process.exit(1);
});
