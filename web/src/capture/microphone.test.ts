import { describe, expect, it, vi } from "vitest";
import { microphoneConstraints, openInputStream } from "./microphone";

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
