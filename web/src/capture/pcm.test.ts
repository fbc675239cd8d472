import { describe, expect, it } from "vitest";
import { base64ToBytes, bytesToBase64, decimateTo16k, isNearSilentChannels, levelFromTimeDomain, readWavChannels, wavFile } from "./pcm";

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
