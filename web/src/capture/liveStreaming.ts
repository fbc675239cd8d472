// The live speech-to-text client: one WebSocket per speaker, opened with the
// first parameter set the service accepts, kept alive, reconnected, closed.
import { errorText, plainErrorText } from "../platform/bridge";
import { buildKeyterms } from "../transcript/keyterms";
import { speakerLanguage } from "../transcript/preferences";
import type { Speaker, TranscriptSegment } from "../transcript/segment";
import type { LivePort } from "./captureCore";
import { SPEAKERS, type CaptureSession } from "./captureSession";
import { SOCKET_CLOSING, SOCKET_OPEN, boundedWait, type LiveSocket } from "./deps";
import { KEY_TEST_QUERIES, diagnosisQuery, fallbackSets, fullParameterSet, liveUrl, type ParameterSet } from "./liveQuery";
import { readLiveMessage } from "./liveMessages";
import { deepgramDiagnosisText } from "../shared/deepgramDiagnosis";

export const deepgramOpenTimeoutMs = 12_000;
export const keepAliveMs = 4_000;
export const reconnectStepMs = 600;
const RECONNECT_ATTEMPTS = 2;
/** How long the service's last finals are awaited after CloseStream at stop. */
export const closeDrainMs = 1_500;

export const OPEN_TIMEOUT = "Deepgram did not open its live audio connection in time.";
export const OPEN_FAILED = "Deepgram live connection could not be opened.";
export const NO_CREDIT = "Deepgram reports that the project has no transcription credit left.";
/** Heads the test result when the field holds a key other than the saved one the test checks. */
export const SAVED_KEY_TESTED = "Tested the saved key, not the one typed: ";
export const EARLIER_KEY_SAVED = "An earlier key was saved, not the one now typed: press Save Deepgram key to keep this one.";

const KEEP_ALIVE = JSON.stringify({ type: "KeepAlive" });
const CLOSE_STREAM = JSON.stringify({ type: "CloseStream" });

export const source = (speaker: Speaker) => (speaker === "Agent" ? "Microphone" : "Playback");
const kind = (speaker: Speaker) => (speaker === "Agent" ? "microphone" : "playback");

export class LiveStreaming {
  private readonly sockets = new Map<Speaker, LiveSocket>();
  private readonly workingSets = new Map<Speaker, ParameterSet>();
  /** Speakers whose socket was lost while a switch to the on-device recognizer loaded, with the reason. */
  private readonly lostDuringSwitch = new Map<Speaker, string>();
  /** Sockets closed at stop whose last finals are still awaited, with what ends the wait. */
  private readonly draining = new Map<LiveSocket, () => void>();
  private keepAlive: unknown = null;

  constructor(private readonly core: LivePort) {}

  /** Opens the speaker's socket with the first set the service accepts; fails with the last failure. */
  async connect(speaker: Speaker, key: string): Promise<void> {
    const { preferences } = this.core;
    const keyterms = buildKeyterms(preferences.vocabulary, this.core.keytermExtras());
    const full = fullParameterSet(speaker, speakerLanguage(speaker, preferences), keyterms);
    let failure = "";
    for (const { set, reduction } of fallbackSets(full)) {
      try {
        await this.open(speaker, key, set);
        this.workingSets.set(speaker, set);
        if (reduction) this.core.setTranscriptionStatus(`${speaker}: Deepgram connected after turning off ${reduction}, which it rejected.`);
        return;
      } catch (error) {
        const diagnosis = await this.diagnose(diagnosisQuery(set));
        const detail = diagnosis === "OK" ? plainErrorText(error) : deepgramDiagnosisText(diagnosis);
        failure = `${source(speaker)} stream — ${detail}`;
        if (!diagnosis.startsWith("HTTP 400")) break;
      }
    }
    throw new Error(failure);
  }

  private async diagnose(query: string): Promise<string> {
    try {
      return String(await this.core.deps.invoke("diagnose_deepgram", { query }));
    } catch (error) {
      return `diagnosis unavailable (${errorText(error)})`;
    }
  }

  /** Opens one socket and registers it once open; a socket that opens after a stop is closed unused. */
  open(speaker: Speaker, key: string, set: ParameterSet): Promise<LiveSocket> {
    const { core } = this;
    const { clock } = core.deps;
    const session = core.session;
    return new Promise((resolve, reject) => {
      let socket: LiveSocket;
      try {
        socket = core.deps.openSocket(liveUrl(set), ["token", key]);
      } catch {
        // A key that is not a valid subprotocol token cannot even be offered.
        reject(new Error(OPEN_FAILED));
        return;
      }
      let opened = false;
      let settled = false;
      const fail = (text: string) => {
        if (settled) return;
        settled = true;
        reject(new Error(text));
      };
      const timer = clock.setTimeout(() => {
        if (settled) return;
        try {
          socket.close();
        } catch {
          // Nothing more to do for a socket that never opened.
        }
        fail(OPEN_TIMEOUT);
      }, deepgramOpenTimeoutMs);
      socket.onopen = () => {
        clock.clearTimeout(timer);
        if (settled) return;
        // After a stop, or once the recognizer has taken over, a late socket is not used.
        if (!session?.current || !core.streaming || (core.onDeviceActive && !session.switching)) {
          closeQuietly(socket);
          fail(OPEN_FAILED);
          return;
        }
        opened = true;
        settled = true;
        this.sockets.set(speaker, socket);
        resolve(socket);
      };
      socket.onmessage = (event) => {
        if (typeof event.data !== "string") return;
        if (session && (this.sockets.get(speaker) === socket || this.draining.has(socket))) this.handle(session, speaker, socket, event.data);
      };
      socket.onerror = () => {
        clock.clearTimeout(timer);
        if (!opened) fail(OPEN_FAILED);
      };
      socket.onclose = (event) => {
        clock.clearTimeout(timer);
        if (!opened) fail(OPEN_FAILED);
        this.draining.get(socket)?.();
        if (opened && core.streaming && this.sockets.get(speaker) === socket) this.lose(speaker, event.reason || `closed with code ${event.code}`);
      };
    });
  }

  private handle(session: CaptureSession, speaker: Speaker, socket: LiveSocket, raw: string): void {
    const { core } = this;
    const outcome = readLiveMessage(raw, { speaker, streamStart: core.streamStart[speaker], at: core.deps.localTime() });
    switch (outcome.kind) {
      case "ignore":
        return;
      case "error":
        // A socket still draining after a switch or Stop has no engine left to leave.
        if (outcome.noCredit) {
          if (this.sockets.get(speaker) === socket) void core.leaveLive(NO_CREDIT);
          return;
        }
        // This socket is done: its close event that follows is not a second loss.
        if (this.sockets.get(speaker) === socket) {
          closeQuietly(socket);
          this.lose(speaker, outcome.text || "service error");
        }
        return;
      case "withheld":
        if (outcome.unclear) core.setTranscriptionStatus(`${speaker}: unclear audio was withheld instead of saving a very low-confidence guess.`);
        session.handOver(outcome.blank, null);
        return;
      case "segments": {
        const received = `${speaker} live phrase received${outcome.lowConfidence ? " · low confidence, review before use" : ""}.`;
        for (const segment of outcome.segments) {
          session.handOver(segment, {
            failure: "Live text received but could not be saved: ",
            received,
            captureLatencyMs: null,
            processingLatencyMs: null,
          });
        }
      }
    }
  }

  /**
   * A registered socket is gone: its interim is cleared (no final will follow it), then
   * reconnect, or let a switch that is loading decide first.
   */
  private lose(speaker: Speaker, reason: string): void {
    this.sockets.delete(speaker);
    const blank: TranscriptSegment = { speaker, text: "", at: this.core.deps.localTime(), quality: "", isFinal: true, turnEnd: false, engine: "Deepgram" };
    this.core.session?.handOver(blank, null);
    if (this.core.onDeviceActive) this.lostDuringSwitch.set(speaker, reason);
    else void this.reconnect(speaker, reason);
  }

  /**
   * The switch to the on-device recognizer failed: speakers lost meanwhile get their
   * reconnection. Answers the speakers left with neither a socket nor a reconnection.
   */
  resumeAfterFailedSwitch(): Speaker[] {
    const lost = [...this.lostDuringSwitch];
    this.lostDuringSwitch.clear();
    for (const [speaker, reason] of lost) void this.reconnect(speaker, reason);
    return SPEAKERS.filter((speaker) => !this.sockets.has(speaker) && !lost.some(([resumed]) => resumed === speaker));
  }

  /**
   * At most one loop per speaker and session; a stop or a switch during a wait ends it.
   * A loop of an earlier session that is still opening blocks no loop of the next one.
   */
  private async reconnect(speaker: Speaker, reason: string): Promise<void> {
    const { core } = this;
    const session = core.session;
    if (!session || session.reconnecting.has(speaker)) return;
    session.reconnecting.add(speaker);
    const current = () => session?.current === true && core.streaming && !core.onDeviceActive;
    try {
      const key = core.speechKey.trim();
      const set = this.workingSets.get(speaker);
      if (key && set) {
        for (let attempt = 1; attempt <= RECONNECT_ATTEMPTS; attempt += 1) {
          core.setTranscriptionStatus(`Deepgram ${kind(speaker)} stream dropped (${reason}); reconnecting (attempt ${attempt} of ${RECONNECT_ATTEMPTS})…`);
          await core.wait(attempt * reconnectStepMs);
          if (!current()) return this.waitForSwitch(session, speaker, reason);
          try {
            await this.open(speaker, key, set);
            core.sendUnsent(speaker);
            core.setTranscriptionStatus(`Deepgram ${kind(speaker)} stream reconnected.`);
            return;
          } catch {
            if (!current()) return this.waitForSwitch(session, speaker, reason);
          }
        }
      }
      await core.leaveLive(`Deepgram ${kind(speaker)} stream stopped (${reason}).`);
    } finally {
      session.reconnecting.delete(speaker);
    }
  }

  /** A reconnection that a loading switch interrupted resumes if the switch fails. */
  private waitForSwitch(session: CaptureSession | null, speaker: Speaker, reason: string): void {
    if (session?.current && session.switching) this.lostDuringSwitch.set(speaker, reason);
  }

  startKeepAlive(): void {
    const { clock } = this.core.deps;
    if (this.keepAlive !== null) clock.clearInterval(this.keepAlive);
    this.keepAlive = clock.setInterval(() => {
      for (const socket of this.sockets.values()) if (socket.readyState === SOCKET_OPEN) sendQuietly(socket, KEEP_ALIVE);
    }, keepAliveMs);
  }

  /** One PCM block as one binary frame, when the speaker's socket is open; answers whether it went out. */
  send(speaker: Speaker, pcm: Uint8Array): boolean {
    const socket = this.sockets.get(speaker);
    return socket !== undefined && socket.readyState === SOCKET_OPEN && sendQuietly(socket, pcm);
  }

  /**
   * Forgets every socket (so no close starts a reconnection), sends CloseStream and
   * closes. With `drain`, each open socket first gets a bounded wait for its last finals.
   */
  async closeAll(options: { drain?: boolean } = {}): Promise<void> {
    const { clock } = this.core.deps;
    if (this.keepAlive !== null) clock.clearInterval(this.keepAlive);
    this.keepAlive = null;
    const sockets = [...this.sockets.values()];
    this.sockets.clear();
    this.lostDuringSwitch.clear();
    await Promise.all(
      sockets.map(async (socket) => {
        if (socket.readyState >= SOCKET_CLOSING) return;
        if (socket.readyState === SOCKET_OPEN) {
          sendQuietly(socket, CLOSE_STREAM);
          if (options.drain) {
            const lastFinals = boundedWait(clock, closeDrainMs);
            this.draining.set(socket, lastFinals.end);
            await lastFinals.ended;
            this.draining.delete(socket);
          }
        }
        closeQuietly(socket);
      }),
    );
  }

  // --- the developer panel's key operations ----------------------------------
  async loadSavedKey(): Promise<void> {
    try {
      const saved = String((await this.core.deps.invoke("get_deepgram_api_key")) ?? "");
      if (saved) this.adoptSavedKey(saved);
    } catch {
      // The start reads the key again and reports a failure there.
    }
  }

  /** A key now in the keyring is the held key, and the panel's field shows it as saved. */
  adoptSavedKey(key: string): void {
    this.core.speechKey = key;
    this.core.update({ deepgramKey: key, deepgramKeySaved: true });
  }

  readonly typeKey = (text: string): void => {
    this.core.speechKey = text;
    this.core.update({ deepgramKey: text, deepgramKeySaved: false });
  };

  readonly saveKey = async (): Promise<void> => {
    const { core } = this;
    const key = core.view.deepgramKey.trim();
    if (!key) {
      core.update({ keyMessage: "Enter your Deepgram API key first." });
      return;
    }
    try {
      await core.deps.invoke("save_deepgram_api_key", { apiKey: key });
      // A key typed during the save is the one shown and held; the keyring has the earlier one.
      if (core.view.deepgramKey.trim() !== key) {
        core.update({ keyMessage: EARLIER_KEY_SAVED });
        return;
      }
      core.speechKey = key;
      core.update({ deepgramKeySaved: true, keyMessage: "Deepgram key saved securely in the system keyring." });
    } catch (error) {
      core.update({ keyMessage: `Could not save the Deepgram key: ${errorText(error)}` });
    }
  };

  /** Tests the key in the keyring, which is not the one in the field while that one is unsaved. */
  readonly testKey = async (): Promise<void> => {
    const { view } = this.core;
    const heading = !view.deepgramKeySaved && view.deepgramKey.trim() ? SAVED_KEY_TESTED : "";
    this.core.update({ testResult: "Testing Deepgram…" });
    const results: string[] = [];
    for (const { label, query } of KEY_TEST_QUERIES) {
      let result: string;
      try {
        const reply = String(await this.core.deps.invoke("diagnose_deepgram", { query }));
        result = reply === "OK" ? "works" : reply;
      } catch (error) {
        result = errorText(error);
      }
      results.push(`${label}: ${result}`);
    }
    this.core.update({ testResult: heading + results.join(" · ") });
  };
}

function sendQuietly(socket: LiveSocket, data: string | Uint8Array): boolean {
  try {
    socket.send(data);
    return true;
  } catch {
    // A socket that cannot take a frame any more is handled by its close event.
    return false;
  }
}

function closeQuietly(socket: LiveSocket): void {
  try {
    socket.close();
  } catch {
    // Closing is a clean-up step.
  }
}
