// 16 kHz PCM as it travels between the microphone, the native side and the
// transcription services: decimation, base64, WAV files and level figures.

export const TARGET_RATE = 16_000;

/**
 * One processor buffer at the context's rate → 16-bit little-endian PCM at 16 kHz.
 * Each output sample is the mean of its span of inputs (no resampling filter).
 */
export function decimateTo16k(input: Float32Array, rate: number): Uint8Array {
  const n = input.length;
  const ratio = rate / TARGET_RATE;
  const m = Math.max(1, Math.floor(n / ratio));
  const out = new Uint8Array(m * 2);
  const view = new DataView(out.buffer);
  for (let i = 0; i < m; i += 1) {
    const a = Math.min(n - 1, Math.floor(i * ratio));
    const b = Math.min(n, Math.max(a + 1, Math.floor((i + 1) * ratio)));
    let sum = 0;
    for (let k = a; k < b; k += 1) sum += input[k];
    const mean = Math.max(-1, Math.min(1, sum / (b - a)));
    view.setInt16(i * 2, Math.trunc(mean < 0 ? mean * 32_768 : mean * 32_767), true);
  }
  return out;
}

const BASE64_SLICE = 0x6000;

/** The engines' own base64 (Chromium and WebKit both have it now); older ones take the slow path. */
interface NativeBase64 {
  toBase64?: (this: Uint8Array) => string;
}
const nativeToBase64 = (Uint8Array.prototype as NativeBase64).toBase64;
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

/** Standard base64 with padding. */
export function bytesToBase64(bytes: Uint8Array): string {
  if (nativeToBase64) return nativeToBase64.call(bytes);
  let binary = "";
  for (let i = 0; i < bytes.length; i += BASE64_SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_SLICE) as unknown as number[]);
  }
  return btoa(binary);
}

/**
 * A routed PCM block as the rings keep it. Its base64 text is made only when the
 * recognizer needs it (the playback's arrives with it), so live streaming pays no encoding.
 */
export interface RingBlock {
  bytes: Uint8Array;
  text: string | null;
  /** Went out on a live socket or to the recognizer: that engine has it, a replay must not give it twice. */
  sent: boolean;
  /** The playback's: where its first sample lies in the capture's 16 kHz stream. */
  position?: number;
}

/**
 * The stretches [start, end) of the playback capture's 16 kHz stream that a live socket
 * took, so a chunk of the same stream is sent on without them. Positions count from 0
 * in each capture worker.
 */
export class TakenSamples {
  private ranges: [number, number][] = [];

  add(start: number, end: number): void {
    const last = this.ranges[this.ranges.length - 1];
    if (last && last[1] === start) last[1] = end;
    else this.ranges.push([start, end]);
  }

  clear(): void {
    this.ranges = [];
  }

  /** The PCM of a chunk whose first sample is at `position`, less what was taken; stretches up to its end are forgotten. */
  untaken(pcm: Uint8Array, position: number): Uint8Array[] {
    const end = position + pcm.length / 2;
    const pieces: Uint8Array[] = [];
    let at = position;
    // A block resent after a reconnection may be older than ones sent before it.
    this.ranges.sort((a, b) => a[0] - b[0]);
    for (const [start, stop] of this.ranges) {
      if (stop <= at || start >= end) continue;
      if (start > at) pieces.push(pcm.subarray((at - position) * 2, (start - position) * 2));
      at = Math.max(at, stop);
    }
    if (at < end) pieces.push(pcm.subarray((at - position) * 2));
    this.ranges = this.ranges.filter(([, stop]) => stop > end);
    return pieces;
  }
}

export function ringText(block: RingBlock): string {
  block.text ??= bytesToBase64(block.bytes);
  return block.text;
}

/** Throws on text that is not base64. */
export function base64ToBytes(text: string): Uint8Array {
  if (nativeFromBase64) return nativeFromBase64(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) out[i] = binary.charCodeAt(i);
  return out;
}

/** A complete WAV file (RIFF, PCM, mono, 16 bits) around 16 kHz PCM blocks. */
export function wavFile(blocks: readonly Uint8Array[], rate = TARGET_RATE): Uint8Array {
  const dataLength = blocks.reduce((sum, block) => sum + block.length, 0);
  const out = new Uint8Array(44 + dataLength);
  const view = new DataView(out.buffer);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i += 1) out[offset + i] = text.charCodeAt(i);
  };
  ascii(0, "RIFF");
  view.setUint32(4, 36 + dataLength, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, dataLength, true);
  let offset = 44;
  for (const block of blocks) {
    out.set(block, offset);
    offset += block.length;
  }
  return out;
}

/** The channels of a 16-bit PCM WAV file as floats, or null when it is not one. */
export function readWavChannels(bytes: Uint8Array): Float32Array[] | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (offset: number) => String.fromCharCode(...bytes.subarray(offset, offset + 4));
  if (bytes.length < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let channels = 0;
  let bits = 0;
  for (let offset = 12; offset + 8 <= bytes.length; ) {
    const id = tag(offset);
    const size = view.getUint32(offset + 4, true);
    const body = offset + 8;
    if (id === "fmt " && size >= 16) {
      if (view.getUint16(body, true) !== 1) return null;
      channels = view.getUint16(body + 2, true);
      bits = view.getUint16(body + 14, true);
    } else if (id === "data") {
      if (channels < 1 || bits !== 16) return null;
      const frames = Math.floor(Math.min(size, bytes.length - body) / (2 * channels));
      const out = Array.from({ length: channels }, () => new Float32Array(frames));
      for (let f = 0; f < frames; f += 1) {
        for (let c = 0; c < channels; c += 1) out[c][f] = view.getInt16(body + (f * channels + c) * 2, true) / 32_768;
      }
      return out;
    }
    offset = body + size + (size % 2);
  }
  return null;
}

export const nearSilentRms = 0.001;
export const nearSilentPeak = 0.005;
const SILENCE_PROBES = 12_000;

/** RMS and peak over every k-th sample of each channel, k = max(1, floor(length / 12,000)). */
export function isNearSilentChannels(channels: readonly Float32Array[]): boolean {
  let sumSquares = 0;
  let count = 0;
  let peak = 0;
  for (const channel of channels) {
    const step = Math.max(1, Math.floor(channel.length / SILENCE_PROBES));
    for (let i = 0; i < channel.length; i += step) {
      const value = Math.abs(channel[i]);
      sumSquares += value * value;
      count += 1;
      if (value > peak) peak = value;
    }
  }
  const rms = count === 0 ? 0 : Math.sqrt(sumSquares / count);
  // Samples are 32-bit floats: the peak is compared in their precision, so a sample of 0.005 counts.
  return rms < nearSilentRms && peak < Math.fround(nearSilentPeak);
}

/** Meter value 0..100 from an analyser's unsigned time-domain bytes. */
export function levelFromTimeDomain(bytes: Uint8Array): number {
  if (bytes.length === 0) return 0;
  let sum = 0;
  for (const byte of bytes) {
    const value = (byte - 128) / 128;
    sum += value * value;
  }
  return Math.min(100, Math.round(Math.sqrt(sum / bytes.length) * 1000));
}
