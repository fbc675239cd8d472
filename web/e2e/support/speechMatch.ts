// Proof that audio received by a fake service is the speech that was played:
// the played WAV resampled to 16 kHz is slid along the received 16 kHz PCM and
// the best normalised cross-correlation is the score. A wrong sample rate,
// byte order or channel mix anywhere on the road leaves it near zero.
import { readFileSync } from "node:fs";

const RATE = 16_000;

/** The samples of a 16-bit PCM WAV file, channels averaged, with its rate. */
export function readWav(path: string): { rate: number; samples: Float64Array } {
  const bytes = readFileSync(path);
  if (bytes.toString("ascii", 0, 4) !== "RIFF" || bytes.toString("ascii", 8, 12) !== "WAVE") throw new Error(`${path} is not a WAV file`);
  let rate = 0;
  let channels = 0;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = bytes.toString("ascii", at, at + 4);
    // Writers that stream (espeak-ng to a pipe) leave the size unset: the data runs to the end.
    const size = Math.min(bytes.readUInt32LE(at + 4), bytes.length - at - 8);
    if (id === "fmt ") {
      if (bytes.readUInt16LE(at + 8) !== 1 || bytes.readUInt16LE(at + 22) !== 16) throw new Error(`${path} is not 16-bit PCM`);
      channels = bytes.readUInt16LE(at + 10);
      rate = bytes.readUInt32LE(at + 12);
    } else if (id === "data") {
      if (!rate) throw new Error(`${path} has no format before its data`);
      const frames = Math.floor(size / (2 * channels));
      const samples = new Float64Array(frames);
      for (let i = 0; i < frames; i += 1) {
        let sum = 0;
        for (let c = 0; c < channels; c += 1) sum += bytes.readInt16LE(at + 8 + 2 * (i * channels + c));
        samples[i] = sum / channels;
      }
      return { rate, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path} has no data`);
}

/** Little-endian 16-bit mono PCM, as the live service receives it. */
export function pcm16(chunks: readonly Buffer[]): Float64Array {
  const bytes = Buffer.concat(chunks);
  const samples = new Float64Array(bytes.length >> 1);
  for (let i = 0; i < samples.length; i += 1) samples[i] = bytes.readInt16LE(2 * i);
  return samples;
}

/** Band-limited resampling to 16 kHz (Hann-windowed sinc, cut below the lower Nyquist). */
export function resampleTo16k(samples: Float64Array, rate: number): Float64Array {
  if (rate === RATE) return samples;
  const out = new Float64Array(Math.floor((samples.length * RATE) / rate));
  const cutoff = (0.45 * Math.min(rate, RATE)) / rate; // cycles per input sample
  const half = 24;
  for (let j = 0; j < out.length; j += 1) {
    const centre = (j * rate) / RATE;
    const first = Math.ceil(centre - half);
    let sum = 0;
    for (let i = Math.max(0, first); i <= Math.min(samples.length - 1, first + 2 * half); i += 1) {
      const t = i - centre;
      const sinc = t === 0 ? 2 * cutoff : Math.sin(2 * Math.PI * cutoff * t) / (Math.PI * t);
      const window = 0.5 + 0.5 * Math.cos((Math.PI * t) / (half + 1));
      sum += samples[i] * sinc * window;
    }
    out[j] = sum;
  }
  return out;
}

/** In-place radix-2 FFT of (re, im); `inverse` without the 1/n scale. */
function fft(re: Float64Array, im: Float64Array, inverse: boolean): void {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i += 1) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const angle = ((inverse ? 2 : -2) * Math.PI) / size;
    const wRe = Math.cos(angle);
    const wIm = Math.sin(angle);
    for (let start = 0; start < n; start += size) {
      let cRe = 1;
      let cIm = 0;
      for (let k = 0; k < size / 2; k += 1) {
        const a = start + k;
        const b = a + size / 2;
        const tRe = re[b] * cRe - im[b] * cIm;
        const tIm = re[b] * cIm + im[b] * cRe;
        re[b] = re[a] - tRe;
        im[b] = im[a] - tIm;
        re[a] += tRe;
        im[a] += tIm;
        [cRe, cIm] = [cRe * wRe - cIm * wIm, cRe * wIm + cIm * wRe];
      }
    }
  }
}

/**
 * The best normalised cross-correlation of `reference` against every window of
 * `received` of its length (1 = the same waveform up to gain), and the offset in
 * seconds where it is found. Windows quieter than a hundredth of the
 * reference's level are skipped, so near-silence cannot score by chance.
 */
export function bestAlignment(received: Float64Array, reference: Float64Array): { score: number; offsetSeconds: number } {
  const m = reference.length;
  if (received.length < m || m === 0) return { score: 0, offsetSeconds: 0 };
  let size = 1;
  while (size < received.length + m) size <<= 1;
  const aRe = new Float64Array(size);
  const aIm = new Float64Array(size);
  const bRe = new Float64Array(size);
  const bIm = new Float64Array(size);
  aRe.set(received);
  bRe.set(reference);
  fft(aRe, aIm, false);
  fft(bRe, bIm, false);
  for (let k = 0; k < size; k += 1) {
    // received × conj(reference): the correlation at every lag.
    const re = aRe[k] * bRe[k] + aIm[k] * bIm[k];
    const im = aIm[k] * bRe[k] - aRe[k] * bIm[k];
    aRe[k] = re;
    aIm[k] = im;
  }
  fft(aRe, aIm, true);
  let referenceEnergy = 0;
  for (const value of reference) referenceEnergy += value * value;
  const prefix = new Float64Array(received.length + 1);
  for (let i = 0; i < received.length; i += 1) prefix[i + 1] = prefix[i] + received[i] * received[i];
  let best = { score: 0, offsetSeconds: 0 };
  for (let lag = 0; lag + m <= received.length; lag += 1) {
    const windowEnergy = prefix[lag + m] - prefix[lag];
    if (windowEnergy < referenceEnergy * 1e-4) continue;
    const score = aRe[lag] / size / Math.sqrt(windowEnergy * referenceEnergy);
    if (score > best.score) best = { score, offsetSeconds: lag / RATE };
  }
  return best;
}

/** How closely the received 16 kHz PCM holds the speech of a WAV file. */
export function speechScore(receivedPcm: readonly Buffer[], wavPath: string): { score: number; offsetSeconds: number } {
  const { rate, samples } = readWav(wavPath);
  return bestAlignment(pcm16(receivedPcm), resampleTo16k(samples, rate));
}
