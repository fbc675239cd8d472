// The browser's microphone: device list, permission, and the graph that turns
// the input into 16 kHz PCM blocks and meter levels.
import type { MediaAccess, MicCapture, MicOptions, MicSink } from "./deps";
import { TARGET_RATE, decimateTo16k, levelFromTimeDomain } from "./pcm";

export const processorFrames = 4096;
/** How often the meter reads the analyser; a loop at the display rate would keep the page rendering all session. */
export const meterIntervalMs = 100;

function createContext(): AudioContext {
  try {
    return new AudioContext({ sampleRate: TARGET_RATE });
  } catch {
    return new AudioContext();
  }
}

/**
 * The microphone's constraints, strictest first. A web view that cannot meet one
 * (WebKitGTK refuses some with "Invalid constraint") gets the next: without the
 * exact device, then the plain default input.
 */
export function microphoneConstraints(options: MicOptions): MediaTrackConstraints[] {
  const processing: MediaTrackConstraints = {
    channelCount: 1,
    echoCancellation: options.echoCancellation,
    noiseSuppression: options.noiseSuppression,
    autoGainControl: options.autoGainControl,
  };
  const tries = options.deviceId ? [{ ...processing, deviceId: { exact: options.deviceId } }, processing] : [processing];
  return [...tries, {}];
}

function isOverconstrained(error: unknown): boolean {
  return error instanceof Error && (error.name === "OverconstrainedError" || /constraint/i.test(error.message));
}

/** The first set of constraints the web view accepts; other refusals (permission, no device) end the search. */
export async function openInputStream(
  constraints: MediaTrackConstraints[],
  getUserMedia: (constraints: MediaStreamConstraints) => Promise<MediaStream>,
): Promise<MediaStream> {
  let refusal: unknown;
  for (const audio of constraints) {
    try {
      return await getUserMedia({ audio: Object.keys(audio).length > 0 ? audio : true });
    } catch (error) {
      if (!isOverconstrained(error)) throw error;
      refusal = error;
    }
  }
  throw refusal;
}

async function openMicrophone(options: MicOptions, sink: MicSink): Promise<MicCapture> {
  const stream = await openInputStream(microphoneConstraints(options), (constraints) =>
    navigator.mediaDevices.getUserMedia(constraints),
  );
  let context: AudioContext | null = null;
  let meter: ReturnType<typeof setInterval> | undefined;
  const close = async () => {
    clearInterval(meter);
    for (const track of stream.getTracks()) track.stop();
    await context?.close().catch(() => {});
  };
  try {
    context = createContext();
    const rate = context.sampleRate;
    const source = context.createMediaStreamSource(stream);
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    // Whole blocks of 4,096 frames, rendered on the web view's own audio thread (an AudioWorklet
    // would add a thread that WebKit hands every 128-frame quantum to).
    const processor = context.createScriptProcessor(processorFrames, 1, 1);
    processor.onaudioprocess = (event) => sink.block(decimateTo16k(event.inputBuffer.getChannelData(0), rate));
    const mute = context.createGain();
    mute.gain.value = 0;
    source.connect(analyser);
    source.connect(processor);
    processor.connect(mute);
    mute.connect(context.destination);
    for (const track of stream.getTracks()) track.addEventListener("ended", () => sink.ended());
    const levels = new Uint8Array(analyser.fftSize);
    await context.resume();
    meter = setInterval(() => {
      analyser.getByteTimeDomainData(levels);
      sink.level(levelFromTimeDomain(levels));
    }, meterIntervalMs);
  } catch (error) {
    await close();
    throw error;
  }
  return { label: stream.getTracks()[0]?.label ?? "", stop: close };
}

export const browserMedia: MediaAccess = {
  async listInputs() {
    const devices = await navigator.mediaDevices.enumerateDevices();
    return devices.filter((device) => device.kind === "audioinput").map((device) => ({ deviceId: device.deviceId, label: device.label }));
  },
  async requestAccess() {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
  },
  openMicrophone,
};
