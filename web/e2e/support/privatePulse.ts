// A private PulseAudio server for a test: one 48 kHz stereo null sink as the
// default, reachable only through its own socket, and speech played into it.
import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export interface PrivatePulse {
  /** What a client needs in its environment to reach this server. */
  env: Record<string, string>;
  sink: string;
  /** Plays a WAV file into the sink and resolves when it has played (see playFromServer). */
  play(wavPath: string): Promise<void>;
  /** Writes espeak-ng's reading of `text` to a WAV file in the server's folder. */
  speech(text: string): Promise<string>;
  stop(): void;
}

export function havePulse(): boolean {
  try {
    execFileSync("sh", ["-c", "command -v pulseaudio && command -v pactl && command -v espeak-ng"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

let samples = 0;

/**
 * Plays a WAV file into `sink` from the server's sample cache and resolves once
 * it has played. The server plays it from memory: no client feeds the stream,
 * so a busy machine cannot make it skip (a client such as paplay can run dry),
 * and what a capture records is the file as the server mixes it.
 */
export async function playFromServer(wavPath: string, sink: string, env: NodeJS.ProcessEnv): Promise<void> {
  samples += 1;
  const name = `test-${process.pid}-${samples}`;
  await run("pactl", ["upload-sample", wavPath, name], { env });
  try {
    await run("pactl", ["play-sample", name, sink], { env });
    // The sample's sink input (driver play-memblockq) lasts while it plays.
    const playing = async () => (await run("pactl", ["list", "short", "sink-inputs"], { env })).stdout.includes("play-memblockq");
    while (await playing()) await new Promise((ok) => setTimeout(ok, 50));
  } finally {
    await run("pactl", ["remove-sample", name], { env }).catch(() => undefined);
  }
}

export async function startPrivatePulse(): Promise<PrivatePulse> {
  const runtime = mkdtempSync(join(tmpdir(), "pulse-"));
  const env = { XDG_RUNTIME_DIR: runtime, PULSE_SERVER: `unix:${runtime}/pulse/native` };
  const serverEnv = { ...process.env, ...env, HOME: runtime };
  execFileSync(
    "pulseaudio",
    [
      "--daemonize=yes", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=yes", `--log-target=file:${runtime}/pulse.log`,
      // Clients of other home folders (the relayed program) connect without the cookie.
      "-L", "module-native-protocol-unix auth-anonymous=1",
      "-L", "module-null-sink sink_name=ci_sink rate=48000 channels=2",
    ],
    { env: serverEnv, stdio: "ignore" },
  );
  const clientEnv = { ...process.env, ...env };
  let ready = false;
  for (let i = 0; i < 100 && !ready; i += 1) {
    try {
      await run("pactl", ["info"], { env: clientEnv });
      ready = true;
    } catch {
      await new Promise((ok) => setTimeout(ok, 100));
    }
  }
  if (!ready) throw new Error(`the private PulseAudio server did not start: ${readFileSync(join(runtime, "pulse.log"), "utf8")}`);
  await run("pactl", ["set-default-sink", "ci_sink"], { env: clientEnv });
  return {
    env,
    sink: "ci_sink",
    play: (wavPath) => playFromServer(wavPath, "ci_sink", clientEnv),
    speech: async (text) => {
      const path = join(runtime, `speech-${Date.now()}.wav`);
      await run("espeak-ng", ["-w", path, text]);
      return path;
    },
    stop() {
      try {
        const pid = Number(readFileSync(join(runtime, "pulse", "pid"), "utf8"));
        if (pid > 0) process.kill(pid);
      } catch {
        // Already gone.
      }
      // The server may still be writing its log or removing its socket as it exits.
      rmSync(runtime, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}
