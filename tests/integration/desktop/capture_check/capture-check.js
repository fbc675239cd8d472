// Checks, inside the desktop program's own web view, what the capture engine's
// microphone graph relies on: an audio context at 16 kHz (or the rate it
// falls back to), the default input, and a script processor that hands over
// whole 4,096-frame blocks carrying sound. The finding is stored as the
// company "capture-check".
const native = window.__native;
const BLOCK_FRAMES = 4096;
const WANTED_BLOCKS = 6;
// A busy machine's media pipeline can start with seconds of silence: read on
// until sound came, for at most 20 s.
const SOUND = 0.05;
const MOST_BLOCKS = 80;

async function check() {
  const result = {};
  let context;
  try {
    context = new AudioContext({ sampleRate: 16000 });
  } catch (error) {
    result.contextAt16k = String(error);
    context = new AudioContext();
  }
  result.sampleRate = context.sampleRate;
  result.recorderTypes = ["audio/webm;codecs=opus", "audio/ogg;codecs=opus", "audio/mp4", "audio/wav"].filter(
    (type) => typeof MediaRecorder !== "undefined" && MediaRecorder.isTypeSupported(type),
  );
  const stream = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
  const source = context.createMediaStreamSource(stream);
  const node = context.createScriptProcessor(BLOCK_FRAMES, 1, 1);
  const mute = context.createGain();
  mute.gain.value = 0;
  source.connect(node);
  node.connect(mute);
  mute.connect(context.destination);
  const lengths = [];
  let peak = 0;
  await new Promise((done) => {
    node.onaudioprocess = (event) => {
      const samples = event.inputBuffer.getChannelData(0);
      lengths.push(samples.length);
      for (const value of samples) peak = Math.max(peak, Math.abs(value));
      if ((lengths.length >= WANTED_BLOCKS && peak > SOUND) || lengths.length >= MOST_BLOCKS) done();
    };
    context.resume();
  });
  for (const track of stream.getTracks()) track.stop();
  await context.close();
  result.blockLengths = [...new Set(lengths)];
  result.wholeBlocks = lengths.every((length) => length === BLOCK_FRAMES);
  result.peak = peak;
  result.blocks = lengths.length;
  return result;
}

check()
  .catch((error) => ({ error: String(error) }))
  .then((result) => {
    document.getElementById("log").textContent = JSON.stringify(result, null, 2);
    return native.invoke("create_company", { name: "capture-check", description: JSON.stringify(result) });
  });
