import { describe, expect, it } from "vitest";
import { TakenSamples, base64ToBytes, bytesToBase64, decimateTo16k, isNearSilentChannels, levelFromTimeDomain, readWavChannels, wavFile } from "./pcm";

const samples = (bytes: Uint8Array) => Array.from(new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2));

describe("decimation to 16 kHz", () => {
  it.each([
    [16_000, 4096],
    [48_000, 1365],
    [44_100, 1486],
  ])("a 4,096-frame buffer at %i Hz gives %i samples", (rate, count) => {
    expect(decimateTo16k(new Float32Array(4096), rate).length).toBe(count * 2);
  });

  it("averages each span of three at 48 kHz", () => {
    const input = new Float32Array([0.3, 0.6, 0.9, -0.3, -0.6, -0.9]);
    expect(samples(decimateTo16k(input, 48_000))).toEqual([Math.trunc(0.6 * 32_767), Math.trunc(-0.6 * 32_768)]);
  });

  it.each([
    [1, 32_767],
    [-1, -32_768],
    [0.5, 16_383],
    [2, 32_767],
    [-3, -32_768],
  ])("stores %f as %i", (value, stored) => {
    expect(samples(decimateTo16k(new Float32Array([value]), 16_000))).toEqual([stored]);
  });
});

describe("base64 and WAV", () => {
  it("round-trips bytes through base64, large blocks included", () => {
    const bytes = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 7) % 256);
    expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
    expect(bytesToBase64(new Uint8Array([1, 2]))).toBe("AQI=");
    expect(() => base64ToBytes("not base64!")).toThrow();
  });

  it("builds a mono 16 kHz WAV that reads back", () => {
    const pcm = decimateTo16k(new Float32Array([0.5, -0.5, 0.25]), 16_000);
    const wav = wavFile([pcm.subarray(0, 2), pcm.subarray(2)]);
    expect(String.fromCharCode(...wav.subarray(0, 4))).toBe("RIFF");
    expect(new DataView(wav.buffer).getUint32(24, true)).toBe(16_000);
    const [channel] = readWavChannels(wav)!;
    expect(Array.from(channel).map((v) => Math.round(v * 100) / 100)).toEqual([0.5, -0.5, 0.25]);
    expect(readWavChannels(new TextEncoder().encode("OggS not a wav file"))).toBeNull();
  });
});

describe("near silence", () => {
  const constant = (value: number, length = 24_000) => new Float32Array(length).fill(value);
  it.each([
    ["RMS 0.0005 and peak 0.004", [Object.assign(constant(0.0005), { 0: 0.004 })], true],
    ["a peak of 0.005", [Object.assign(constant(0.0005), { 0: 0.005 })], false],
    ["steady speech level", [constant(0.02)], false],
    ["nothing at all", [], true],
  ])("%s", (_, channels, silent) => {
    expect(isNearSilentChannels(channels as Float32Array[])).toBe(silent);
  });
});

describe("microphone level", () => {
  it.each([
    [128, 0],
    [192, 100],
    [130, 16],
  ])("a constant byte %i reads %i", (byte, level) => {
    expect(levelFromTimeDomain(new Uint8Array(512).fill(byte))).toBe(level);
  });
});

describe("the samples a live socket took", () => {
  // A chunk of ten samples at position 100, valued by position.
  const chunk = () => Uint8Array.from({ length: 20 }, (_, i) => (i % 2 ? 0 : 100 + i / 2));
  const values = (pieces: Uint8Array[]) => pieces.map((piece) => Array.from(piece.filter((_, i) => i % 2 === 0)));
  it.each([
    ["nothing taken", [], [[100, 101, 102, 103, 104, 105, 106, 107, 108, 109]]],
    ["taken before the chunk", [[90, 100]], [[100, 101, 102, 103, 104, 105, 106, 107, 108, 109]]],
    ["the head taken", [[96, 100], [100, 104]], [[104, 105, 106, 107, 108, 109]]],
    ["a gap inside", [[100, 102], [105, 107]], [[102, 103, 104], [107, 108, 109]]],
    ["the gap resent later", [[100, 102], [105, 107], [102, 105]], [[107, 108, 109]]],
    ["all taken", [[98, 112]], []],
    ["taken after the chunk", [[110, 120]], [[100, 101, 102, 103, 104, 105, 106, 107, 108, 109]]],
  ])("%s", (_, taken, kept) => {
    const samples = new TakenSamples();
    for (const [start, end] of taken) samples.add(start, end);
    expect(values(samples.untaken(chunk(), 100))).toEqual(kept);
  });

  it("forgets what lies before a chunk's end and keeps what lies after", () => {
    const samples = new TakenSamples();
    samples.add(100, 102);
    samples.add(108, 115);
    expect(values(samples.untaken(chunk(), 100))).toEqual([[102, 103, 104, 105, 106, 107]]);
    // The next chunk, at 110: only 110..114 are still known as taken.
    const next = Uint8Array.from({ length: 20 }, (_, i) => (i % 2 ? 0 : 110 + i / 2));
    expect(values(samples.untaken(next, 110))).toEqual([[115, 116, 117, 118, 119]]);
    expect(values(samples.untaken(next, 110))).toEqual([[110, 111, 112, 113, 114, 115, 116, 117, 118, 119]]);
  });
});
