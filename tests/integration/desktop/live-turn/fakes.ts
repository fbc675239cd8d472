// The outside services of the desktop live-turn check, on loopback: the live
// speech service on 127.0.0.1:443 (the program reaches it as
// wss://api.deepgram.com through the check's /etc/hosts and CA bundle) and the
// chat server on the local-model port. Plays the question into the private
// PulseAudio server's sink until the chat server is asked, then writes what it
// saw to OUT_DIR/fakes.json and serves on until it is stopped.
//
// usage: node fakes.mjs OUT_DIR SPEECH_KEY   (bundled from this file by run.sh)
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { answer, startFakeChatServer } from "../../../../web/e2e/fakeChatServer";
import { startFakeLiveSpeech } from "../../../../web/e2e/support/fakeLiveSpeech";
import { playFromServer } from "../../../../web/e2e/support/privatePulse";
import { bestAlignment, pcm16, readWav, resampleTo16k } from "../../../../web/e2e/support/speechMatch";

const run = promisify(execFile);
const out = process.argv[2];
const KEY = process.argv[3];
const QUESTION = "What is the price of the premium plan?";
const REPLY = "The premium plan costs forty dollars a month, billed yearly.";
const LOCAL_MODEL_PORT = 11434;

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

async function until(done: () => boolean, ms: number): Promise<boolean> {
  const deadline = Date.now() + ms;
  while (!done() && Date.now() < deadline) await sleep(100);
  return done();
}

async function main(): Promise<void> {
  const question = join(out, "question.wav");
  await run("espeak-ng", ["-w", question, QUESTION]);
  const live = await startFakeLiveSpeech({ key: KEY, phrases: { Customer: [QUESTION] }, port: 443 });
  const chat = await startFakeChatServer(LOCAL_MODEL_PORT);
  chat.script([answer(REPLY), answer(REPLY), answer(REPLY)]);
  process.on("SIGTERM", () => void Promise.all([live.close(), chat.close()]).then(() => process.exit(0)));
  writeFileSync(join(out, "fake-live.pem"), live.certificate);
  writeFileSync(join(out, "fakes-ready"), "");

  const customer = () => live.connections.find((c) => c.speaker === "Customer");
  const result: Record<string, unknown> = { question: QUESTION, reply: REPLY };
  // The capture hears the sink once the Customer stream carries audio (silence too).
  if (!(await until(() => (customer()?.frames.length ?? 0) > 0, 45_000))) {
    result.error = `no Customer audio reached the live service (${live.connections.length} connection(s))`;
  } else {
    // The driver closes the main window to the tray as the session starts: the question
    // comes once WebKit would have throttled that hidden page's timers (~5 s after hiding).
    await sleep(8_000);
    // A monitor's first data comes a moment after it connects: play again until the chat server is asked.
    for (let i = 0; i < 6 && chat.requests.length === 0; i += 1) {
      await playFromServer(question, "ci_sink", process.env);
      await until(() => chat.requests.length > 0, 8_000);
    }
    const connection = customer()!;
    // The final can come before the question's last words: let two more seconds of audio arrive.
    const heard = connection.frames.length;
    await until(() => connection.frames.length >= heard + 20, 10_000);
    const final = connection.finals.at(-1);
    const request = chat.requests[0];
    result.finalText = final?.text ?? null;
    result.finalToChatMs = final && request ? request.at - final.at : null;
    result.chatRequests = chat.requests.map((r) => ({ model: r.model, authorization: r.authorization, messages: JSON.stringify(r.body.messages) }));
    const { rate, samples } = readWav(question);
    const reference = resampleTo16k(samples, rate);
    const match = bestAlignment(pcm16(connection.audio), reference);
    const swapped = bestAlignment(pcm16(connection.audio.map((frame) => Buffer.from(frame).swap16())), reference);
    result.speechMatch = match.score;
    result.speechOffsetSeconds = match.offsetSeconds;
    result.byteSwappedMatch = swapped.score;
    result.liveQuery = connection.query.toString();

  }
  writeFileSync(join(out, "fakes.json"), `${JSON.stringify(result, null, 2)}\n`);
}

main().catch((error) => {
  writeFileSync(join(out, "fakes.json"), `${JSON.stringify({ error: String(error) })}\n`);
});
