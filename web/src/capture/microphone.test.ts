import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserMedia, microphoneConstraints, openInputStream } from "./microphone";

const options = { deviceId: "mic-7", echoCancellation: true, noiseSuppression: false, autoGainControl: true };
const stream = {} as MediaStream;

function refusal(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

describe("opening the microphone", () => {
  it.each([
    ["the web view accepts the first", [], 1, { deviceId: { exact: "mic-7" } }],
    ["WebKit refuses the exact device", [refusal("OverconstrainedError", "Invalid constraint")], 2, { echoCancellation: true }],
    [
      "every set with processing is refused",
      [refusal("OverconstrainedError", "Invalid constraint"), refusal("OverconstrainedError", "Invalid constraint")],
      3,
      true,
    ],
  ])("%s", async (_name, refusals, calls, lastAudio) => {
    const getUserMedia = vi.fn(async () => {
      const next = refusals.shift();
      if (next) throw next;
      return stream;
    });
    await expect(openInputStream(microphoneConstraints(options), getUserMedia)).resolves.toBe(stream);
    expect(getUserMedia).toHaveBeenCalledTimes(calls);
    const last = (getUserMedia.mock.calls.at(-1) as unknown as [MediaStreamConstraints])[0].audio;
    if (lastAudio === true) expect(last).toBe(true);
    else expect(last).toMatchObject(lastAudio as object);
  });

  it("a refused permission is not retried with looser constraints", async () => {
    const denied = refusal("NotAllowedError", "Permission denied");
    const getUserMedia = vi.fn(async () => {
      throw denied;
    });
    await expect(openInputStream(microphoneConstraints(options), getUserMedia)).rejects.toBe(denied);
    expect(getUserMedia).toHaveBeenCalledTimes(1);
  });

  it("without a chosen device the processing set comes first, then the default input", () => {
    const tries = microphoneConstraints({ ...options, deviceId: "" });
    expect(tries).toEqual([{ channelCount: 1, echoCancellation: true, noiseSuppression: false, autoGainControl: true }, {}]);
  });
});

/** The audio graph as the web view builds it: nodes with their settings and where they lead. */
class FakeNode {
  readonly outputs: FakeNode[] = [];
  onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null = null;
  constructor(
    readonly kind: string,
    readonly settings: Record<string, unknown> = {},
  ) {}
  connect(node: FakeNode): FakeNode {
    this.outputs.push(node);
    return node;
  }
}

class FakeAnalyser extends FakeNode {
  fftSize = 2048;
  constructor() {
    super("analyser");
  }
  getByteTimeDomainData(bytes: Uint8Array): void {
    bytes.fill(128 + 32); // a steady 0.25: level 250, shown as 100
  }
}

class FakeContext {
  static made: FakeContext[] = [];
  readonly destination = new FakeNode("destination");
  readonly nodes: FakeNode[] = [];
  readonly audioWorklet = { addModule: vi.fn(async () => {}) };
  readonly sampleRate: number;
  readonly close = vi.fn(async () => {});
  constructor(options?: AudioContextOptions) {
    this.sampleRate = options?.sampleRate ?? 48_000;
    FakeContext.made.push(this);
  }
  private made<T extends FakeNode>(node: T): T {
    this.nodes.push(node);
    return node;
  }
  createMediaStreamSource = () => this.made(new FakeNode("source"));
  createAnalyser = () => this.made(new FakeAnalyser());
  createScriptProcessor = (frames: number, inputs: number, outputs: number) => this.made(new FakeNode("script processor", { frames, inputs, outputs }));
  createGain = () => this.made(Object.assign(new FakeNode("gain"), { gain: { value: 1 } }));
  resume = async () => {};
}

describe("the microphone graph", () => {
  const track = { stop: vi.fn(), addEventListener: vi.fn() };
  const sink = { block: vi.fn(), level: vi.fn(), ended: vi.fn() };

  beforeEach(() => {
    FakeContext.made = [];
    vi.useFakeTimers();
    vi.stubGlobal("AudioContext", FakeContext);
    vi.stubGlobal("AudioWorkletNode", class extends FakeNode {
      constructor(_context: unknown, name: string) {
        super("worklet", { name });
      }
      port = { onmessage: null };
    });
    vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: async () => ({ getTracks: () => [track] }) } });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const open = () => browserMedia.openMicrophone({ ...options, deviceId: "" }, sink);
  const describeNode = (node: FakeNode) => ({ kind: node.kind, ...node.settings, to: node.outputs.map((next) => next.kind) });

  it("runs a 16 kHz context on the web view's own audio thread: 4,096-frame script processor, muted output, analyser of 512", async () => {
    await open();
    const [context] = FakeContext.made;
    expect(context.sampleRate).toBe(16_000);
    // A worklet would make WebKit render every 128-frame quantum on a thread of its own.
    expect(context.audioWorklet.addModule).not.toHaveBeenCalled();
    expect(context.nodes.map(describeNode)).toEqual([
      { kind: "source", to: ["analyser", "script processor"] },
      { kind: "analyser", to: [] },
      { kind: "script processor", frames: 4096, inputs: 1, outputs: 1, to: ["gain"] },
      { kind: "gain", to: ["destination"] },
    ]);
    expect(context.nodes.find((node) => node.kind === "gain")).toMatchObject({ gain: { value: 0 } });
    expect(context.nodes.find((node) => node.kind === "analyser")).toMatchObject({ fftSize: 512 });
  });

  it("hands each processor buffer to the sink as 16-bit PCM", async () => {
    await open();
    const processor = FakeContext.made[0].nodes.find((node) => node.kind === "script processor")!;
    processor.onaudioprocess?.({ inputBuffer: { getChannelData: () => new Float32Array(4096).fill(0.5) } });
    const [pcm] = sink.block.mock.calls.at(-1) as [Uint8Array];
    expect(pcm.length).toBe(8192);
    expect(new DataView(pcm.buffer).getInt16(0, true)).toBe(16_383);
  });

  it("reads the meter ten times a second, not once per display frame, until the capture stops", async () => {
    const capture = await open();
    sink.level.mockClear();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sink.level.mock.calls).toEqual(Array.from({ length: 10 }, () => [100]));
    await capture.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sink.level).toHaveBeenCalledTimes(10);
    expect(track.stop).toHaveBeenCalled();
    expect(FakeContext.made[0].close).toHaveBeenCalled();
  });
});
